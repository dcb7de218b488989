/*
 * Lists the files of a result folder with the function that renders each, and writes them as one
 * set. Everything is rendered before replace_file_set is called, so a renderer that throws leaves
 * the folder as it was.
 */
#include "result_files.h"

#include "output_folder.h"
#include "report.h"
#include "report_document.h"
#include "runs_file.h"

namespace zel {

const std::vector<ResultFile> &result_files() {
  static const std::vector<ResultFile> files{
      {"results.json", json_report},
      {runs_file, results_runs_csv},
      {"results.md", markdown_report},
      {"results.html", results_html},
      {"hyperfine.json", hyperfine_report, true},
      {"ratios.svg", svg_chart},
  };
  return files;
}

void write_result_files(const std::string &folder, const Results &results) {
  std::vector<SetFile> files;
  for (const ResultFile &file : result_files()) {
    // A file only for times keeps its place in the set without content when the metric is not
    // timed.
    bool written = !file.times_only || report::metric_view(results.settings.metric).timed;
    files.push_back(
        SetFile{file.name, written ? std::optional(file.write(results)) : std::nullopt});
  }
  replace_file_set(folder, files);
}

}  // namespace zel
