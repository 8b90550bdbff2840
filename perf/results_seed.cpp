// Fills a service database with generated shared results, for perf/results_load.sh:
// results_seed DATABASE COUNT. Each is a consistent result (its scores computed from its
// slot times) of one of 200 processor models, spread over the last two years, written in
// one transaction.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "server/results/result_document.h"
#include "server/results/sqlite_results_store.h"

using namespace talmeric::service;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: results_seed DATABASE COUNT\n");
    return 2;
  }
  const std::string path = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  std::string error;
  // Creates the table as the service does.
  if (!sqlite_results_store::open(path, error)) {
    std::fprintf(stderr, "results_seed: %s\n", error.c_str());
    return 1;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return 1;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO results(id, submitted_at, processor_model, final_score, document)"
                     " VALUES(?1, ?2, ?3, ?4, ?5)",
                     -1, &insert, nullptr);
  std::mt19937_64 random(15);
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const std::int64_t two_years = 2 * 365 * 86400;
  for (long i = 0; i < count; ++i) {
    const int model = static_cast<int>(random() % 200);
    // Models from 300 ms to about 5 s per slot; a few very old machines far slower.
    const int base = 300 + model * 23 + ((random() % 1000) == 0 ? 60000 : 0);
    result_document result;
    char id[33];
    std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(i));
    result.id = id;
    result.program_version = "1.0.0";
    result.kernel_release = "6.1.0-13-amd64";
    result.processor_model = "Generated CPU model " + std::to_string(model);
    result.logical_cpus = 1 << (model % 5);
    result.processor_count = "4";
    for (int threads : {1, 2, 4}) {
      result_phase phase;
      phase.threads = threads;
      for (int k = 0; k < threads; ++k) {
        const auto ms = static_cast<std::int32_t>(base + threads * 40 + random() % 200);
        phase.slot_ms.push_back(ms);
        phase.slot_scores.push_back(score_for_ms(ms));
        phase.score += phase.slot_scores.back();
      }
      result.final_score += phase.score;
      result.phases.push_back(phase);
    }
    const std::string document = result_json(result);
    sqlite3_bind_text(insert, 1, result.id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 2,
                       now - two_years + static_cast<std::int64_t>(i) * two_years / count);
    sqlite3_bind_text(insert, 3, result.processor_model.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 4, result.final_score);
    sqlite3_bind_text(insert, 5, document.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) {
      std::fprintf(stderr, "results_seed: %s\n", sqlite3_errmsg(db));
      return 1;
    }
    sqlite3_reset(insert);
    if (i == count - 1) std::printf("%s\n", id);  // the last id, for its page
  }
  sqlite3_finalize(insert);
  const bool committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return committed ? 0 : 1;
}
