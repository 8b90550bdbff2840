#include "server/metrics/store_figures.h"

namespace talmeric::metrics {

const char* store_name(store which) {
  switch (which) {
    case store::counts:
      return "counts";
    case store::results:
      return "results";
    case store::presence:
      return "presence";
  }
  return "?";
}

store_figures& stores() {
  static store_figures figures;
  return figures;
}

}  // namespace talmeric::metrics
