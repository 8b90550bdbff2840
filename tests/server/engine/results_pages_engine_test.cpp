// Sharing a result from end to end: the service on a free loopback port with a database
// seeded with other machines' results, a real `talmeric-cli --submit` run against it, and
// the printed page read in the real web engine (offscreen): the final score, the
// histogram's bars, the per-model table and the result's mark. Each page is also saved as
// a picture in the build folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "server/results/results_routes.h"
#include "server/results/sqlite_results_store.h"
#include "tests/server/result_samples.h"
#include "tests/server/server_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
// Qt WebEngine frees some of its own objects with a delete of another size, and it and
// fontconfig keep allocations past exit; both happen inside those libraries, so the
// sanitizers are told to pass over them here.
extern "C" const char* __asan_default_options() {
  return "new_delete_type_mismatch=0";
}
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n";
}
#endif

namespace talmeric::service {
namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "talmeric_results_engine_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: the engine still has work queued on it at exit.
  static auto* app = new QApplication(argc, argv);
  return *app;
}

// Handles events until done() holds; false when timeout_ms passed first.
template <typename Done>
bool wait_until(Done done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

// A page load or a script in the engine on a loaded two-core machine.
constexpr int PAGE_BOUND_MS = 30000;

struct process_result {
  int exit_code = -1;
  std::string output;
  std::string errors;
};

// Runs talmeric-cli with arguments; standard error goes to a file read back afterwards.
process_result run_cli(const std::string& arguments, const std::string& error_file) {
  const std::string command = "env NUMBER_OF_PROCESSORS=4 '" + std::string(TALMERIC_CLI_PATH) +
                              "' " + arguments + " 2>'" + error_file + "'";
  process_result result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    result.output.append(buffer, n);
  }
  const int status = pclose(pipe);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (FILE* errors = std::fopen(error_file.c_str(), "r")) {
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, errors)) > 0;) {
      result.errors.append(buffer, n);
    }
    std::fclose(errors);
  }
  return result;
}

// Other machines' results: three models around different speeds.
void seed(const std::string& database) {
  std::string error;
  const auto store = sqlite_results_store::open(database, error);
  ASSERT_TRUE(store) << error;
  const std::pair<const char*, int> models[] = {
      {"AMD EPYC 7B13", 700}, {"Intel(R) Xeon(R) CPU @ 2.20GHz", 950}, {"ARM Cortex-A72", 2400}};
  int n = 1000;
  for (int i = 0; i < 240; ++i) {
    const auto& [model, base] = models[i % 3];
    // A spread of times around each model's typical one.
    const int ms = base + (i * 37) % (base / 2);
    std::string reason;
    const auto result = parse_result(testing::sample_result(++n, model, ms).dump(), reason);
    ASSERT_TRUE(result) << reason;
    ASSERT_EQ(store->add(*result, 1'700'000'000 + i * 3600), store_outcome::stored);
  }
}

class results_sharing : public testing::service_fixture {
 protected:
  void SetUp() override {
    application();
    start_in_set_up_ = false;
    service_fixture::SetUp();
    const std::string database = folder_.path() + "/results.sqlite3";
    seed(database);
    std::string error;
    results_store_ = sqlite_results_store::open(database, error);
    ASSERT_TRUE(results_store_) << error;
    results_ = std::make_unique<results_routes>(*results_store_);
    ASSERT_TRUE(results_->load(error)) << error;
    hooks_.results = results_.get();
    start();
    view_ = std::make_unique<QWebEngineView>();
    view_->resize(900, 1100);
    view_->show();  // a hidden view is not painted
  }

  void TearDown() override {
    view_.reset();
    service_fixture::TearDown();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string error_file() const { return folder_.path() + "/cli-errors"; }

  bool load(const std::string& url) {
    std::optional<bool> loaded;
    QObject::connect(
        view_.get(), &QWebEngineView::loadFinished, view_.get(), [&](bool ok) { loaded = ok; },
        Qt::SingleShotConnection);
    view_->load(QUrl(QString::fromStdString(url)));
    return wait_until([&] { return loaded.has_value(); }, PAGE_BOUND_MS) && *loaded;
  }

  QString script(const QString& code) {
    std::optional<QString> result;
    view_->page()->runJavaScript(code, [&](const QVariant& value) { result = value.toString(); });
    wait_until([&] { return result.has_value(); }, PAGE_BOUND_MS);
    return result.value_or("(no answer)");
  }

  // Saves what the view shows as name.png in the build folder, once it has painted.
  void screenshot(const std::string& name) {
    QImage picture;
    wait_until(
        [&] {
          picture = view_->grab().toImage();
          if (picture.isNull()) return false;
          // Painted once something other than the background shows.
          for (int y = 0; y < picture.height(); y += 4) {
            for (int x = 0; x < picture.width(); x += 4) {
              if (picture.pixel(x, y) != picture.pixel(0, 0)) return true;
            }
          }
          return false;
        },
        PAGE_BOUND_MS);
    EXPECT_TRUE(picture.save(
        QString::fromStdString(std::string(TALMERIC_SCREENSHOT_DIR) + "/" + name + ".png")));
  }

  std::unique_ptr<sqlite_results_store> results_store_;
  std::unique_ptr<results_routes> results_;
  std::unique_ptr<QWebEngineView> view_;
};

TEST_F(results_sharing, SubmittedRunHasAPageWithItsScoreAndMark) {
  const process_result run = run_cli("--json --submit --service " + base(), error_file());
  ASSERT_EQ(run.exit_code, 0) << run.output << run.errors;
  const nlohmann::json document = nlohmann::json::parse(run.output);
  const std::int64_t final_score = document["final_score"];
  const nlohmann::json& shared = document["submission"];
  ASSERT_TRUE(shared.is_object()) << run.output << run.errors;
  EXPECT_EQ(shared["total"], 241);
  EXPECT_GE(shared["model_place"].get<int>(), 1);
  EXPECT_LE(shared["model_place"].get<int>(), shared["model_total"].get<int>());
  const std::string page = shared["page"];
  ASSERT_EQ(page.rfind(base() + "/results/", 0), 0u) << page;
  EXPECT_NE(shared["standing"].get<std::string>().find("results; "), std::string::npos);

  ASSERT_TRUE(load(page));
  EXPECT_EQ(script("document.characterSet"), "UTF-8");
  EXPECT_EQ(script("document.getElementById('final-score').textContent"),
            QString::number(final_score));
  EXPECT_EQ(script("document.querySelector('g.mark').getAttribute('data-score')"),
            QString::number(final_score));
  EXPECT_EQ(script("document.querySelectorAll('rect.bar.marked').length"), "1");
  EXPECT_GT(script("document.querySelectorAll('rect.bar').length").toInt(), 5);
  EXPECT_EQ(script("document.querySelectorAll('tr.phase').length"), "3");
  // The mark stands inside the chart, over its bar.
  EXPECT_EQ(script("(() => { const m = document.querySelector('g.mark line').getBBox();"
                   " const b = document.querySelector('rect.bar.marked').getBBox();"
                   " return m.x >= b.x - 1 && m.x <= b.x + b.width + 1; })()"),
            "true");
  screenshot("result");

  ASSERT_TRUE(load(base() + "/results"));
  EXPECT_EQ(script("document.querySelectorAll('tr.model').length"), "4");
  EXPECT_EQ(script("[...document.querySelectorAll('rect.bar')]"
                   ".reduce((s, r) => s + Number(r.dataset.count), 0)"),
            "241");
  // Sorted by best score: the table's best column goes down.
  ASSERT_TRUE(load(base() + "/results?sort=best"));
  EXPECT_EQ(script("(() => { const best = [...document.querySelectorAll('tr.model')]"
                   ".map(r => Number(r.cells[3].textContent.replace(/,/g, '')));"
                   " return best.length === 4 && best.every((v, i) => i === 0 || best[i - 1] >= v);"
                   " })()"),
            "true");
  ASSERT_TRUE(load(base() + "/results"));
  screenshot("results");

  // The plain form prints the page's address and the standing line.
  const process_result plain = run_cli("--submit --service " + base() + "/", error_file());
  ASSERT_EQ(plain.exit_code, 0) << plain.errors;
  EXPECT_NE(plain.output.find("Result page: " + base() + "/results/"), std::string::npos);
  EXPECT_NE(plain.output.find("Standing: faster than "), std::string::npos);
  EXPECT_NE(plain.output.find("% of 242 results; "), std::string::npos) << plain.output;
}

TEST_F(results_sharing, ServiceThatDoesNotAnswerLeavesTheRunAsItIs) {
  const std::string gone = base();
  service_fixture::TearDown();  // the service ends and its port is closed
  const process_result run = run_cli("--json --submit --service " + gone, error_file());
  EXPECT_EQ(run.exit_code, 0);
  const nlohmann::json document = nlohmann::json::parse(run.output);
  EXPECT_FALSE(document.contains("submission"));
  EXPECT_EQ(document["completed"], true);
  EXPECT_EQ(run.errors.rfind("talmeric-cli: the result was not shared: ", 0), 0u) << run.errors;
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1);
}

}  // namespace
}  // namespace talmeric::service
