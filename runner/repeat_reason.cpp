#include "repeat_reason.h"

namespace zel {

const char *repeat_reason_name(RepeatReason reason) {
  switch (reason) {
    case RepeatReason::none:
      return "none";
    case RepeatReason::runner_stopped:
      return "runner stopped";
  }
  return "unknown";
}

}  // namespace zel
