// Matrix product reference: the sum of the elements of A x B for two 500 x 500 matrices, with one
// fused multiply-add per update in i-k-j order.
#include <cmath>

#include "ref_frame.h"

int main(int argc, char **argv) {
  ref_startup(argc, argv);
  const int64_t n = 500;
  const int64_t cells = n * n;
  ref_list<double> a = ref_list_new(cells, 0.0);
  ref_list<double> b = ref_list_new(cells, 0.0);
  ref_list<double> c = ref_list_new(cells, 0.0);
  for (int64_t t = 0; t < cells; t++) {
    a.data[t] = static_cast<double>(t % 7) + 0.5;
    b.data[t] = static_cast<double>(t % 5) - 1.5;
  }
  for (int64_t i = 0; i < n; i++) {
    for (int64_t k = 0; k < n; k++) {
      double a_ik = a.data[i * n + k];
      for (int64_t j = 0; j < n; j++) {
        c.data[i * n + j] = std::fma(a_ik, b.data[k * n + j], c.data[i * n + j]);
      }
    }
  }
  ref_list_release(b);
  ref_list_release(a);
  double sum = 0.0;
  for (int64_t t = 0; t < cells; t++) sum = sum + c.data[t];
  ref_list_release(c);
  ref_print({sum}, "", "\n", false);
  ref_finish();
  return 0;
}
