// The shared-results routes over a real SQLite store: submitting, the pages and their
// JSON, refusals, the per-address limit, a failing store, and escaping.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "server/results/results_routes.h"
#include "server/results/sqlite_results_store.h"
#include "tests/server/result_samples.h"
#include "tests/server/server_fixture.h"

namespace talmeric::service {
namespace {

using nlohmann::json;
using testing::sample_id;
using testing::sample_result;

// A GET of target on the entry point the service registers for its path.
results_answer get_from(results_routes& routes, const std::string& target) {
  // Splits target at its first '?': "/results.json?page=2" gives the path "/results.json" and the
  // query "page=2". With no '?' find returns npos and substr(0, npos) takes the whole target as
  // the path.
  const std::size_t question = target.find('?');
  const std::string path = target.substr(0, question);
  // Without the test for npos, npos + 1 would wrap round to 0 and the whole target would be passed
  // on as the query.
  const std::string query = question == std::string::npos ? "" : target.substr(question + 1);
  // The second argument asks for JSON, and is true here just for "/results.json".
  if (path == "/results" || path == "/results.json") return routes.list(query, path != "/results");
  // Whatever is left is taken to start with "/results/"; those nine characters are cut off and the
  // rest goes to one() as the id, so "/results/../etc" arrives as "../etc". A path shorter than
  // nine characters would make substr throw. A query is not passed on.
  return routes.one(std::string_view(path).substr(std::string_view("/results/").size()));
}

// Gives each test a database file in its own folder, with the routes called directly rather than
// through HTTP. Time is fixed or moved by hand, so limits that last an hour are tested without
// waiting.
class results_routes_test : public ::testing::Test {
 protected:
  void SetUp() override { open_routes(20); }

  // Called again within a test, this acts as a restart: the same database file, but a new store
  // and new routes that know just what load() reads back. The limits start afresh too. A failed
  // ASSERT leaves this helper only, not the test that called it.
  void open_routes(std::size_t per_hour, std::size_t refused_per_hour = 100) {
    std::string error;
    // The routes work on *store_, so they have to go before the assignment below destroys the old
    // store.
    routes_.reset();
    store_ = sqlite_results_store::open(path(), error);
    ASSERT_TRUE(store_) << error;
    results_settings settings;
    settings.submissions_per_hour = per_hour;
    settings.refused_submissions_per_hour = refused_per_hour;
    settings.unix_now = [] { return std::int64_t{1'700'000'000}; };
    // The limits read their time from clock_s_, which a test moves forward. The lambda holds this,
    // which is sound because routes_ is a member and goes with the fixture.
    settings.steady_now = [this] {
      return std::chrono::steady_clock::time_point{} + std::chrono::seconds(clock_s_.load());
    };
    routes_ = std::make_unique<results_routes>(*store_, settings);
    ASSERT_TRUE(routes_->load(error)) << error;
  }

  std::string path() const { return folder_.path() + "/service.sqlite3"; }

  results_answer post(const json& document, const std::string& peer = "127.0.0.1") {
    return routes_->submit(document.dump(), peer);
  }
  results_answer get(const std::string& target) { return get_from(*routes_, target); }

  // Runs sql on the database through a connection of its own; returns the first column
  // of the first row, if any.
  std::string sql(const std::string& statement) {
    // A second connection sees what was really committed to the file, whatever the routes hold in
    // memory.
    sqlite3* db = nullptr;
    sqlite3_open(path().c_str(), &db);
    std::string first;
    char* message = nullptr;
    sqlite3_exec(
        db, statement.c_str(),
        [](void* out, int, char** values, char**) {
          // SQLite passes an SQL NULL as a null pointer, which must not be assigned to a
          // std::string.
          if (values[0] != nullptr) *static_cast<std::string*>(out) = values[0];
          return 0;
        },
        &first, &message);
    // The message stays null on success. It is streamed only when the check fails, and then it is
    // not null. sqlite3_free accepts null, so both outcomes share the clean-up below.
    EXPECT_EQ(message, nullptr) << message;
    sqlite3_free(message);
    sqlite3_close(db);
    return first;
  }

  // Members are destroyed in reverse order: the routes, then the store they use, then the folder
  // with the database file. Keep this order when adding members.
  testing::temp_folder folder_;
  std::unique_ptr<sqlite_results_store> store_;
  std::unique_ptr<results_routes> routes_;
  std::atomic<long long> clock_s_{1000};
};

TEST_F(results_routes_test, SubmittedResultIsStoredShownAndRanked) {
  // Results 1 and 2 are there to be beaten: the checks below show that a smaller last argument to
  // sample_result ranks higher, so 800 comes before 1000 and 2000.
  ASSERT_EQ(post(sample_result(1, "AMD EPYC 7B13", 1000)).status, 201);
  ASSERT_EQ(post(sample_result(2, "Intel Xeon", 2000)).status, 201);
  const json mine = sample_result(3, "AMD EPYC 7B13", 800);
  const results_answer created = post(mine);
  ASSERT_EQ(created.status, 201) << created.body;
  const json answer = json::parse(created.body);
  EXPECT_EQ(answer["page"], "/results/" + sample_id(3));
  EXPECT_EQ(answer["total"], 3);
  EXPECT_EQ(answer["slower"], 2);
  // Two of the three results are slower: 2 * 100 / 3 is 66.67, cut down to 66 and not rounded to
  // 67.
  EXPECT_EQ(answer["faster_than_percent"], 66);
  // The place is counted among results of the same model: results 1 and 3 share it, so 3 is 1st of
  // 2 there, while the percentage is taken over all three.
  EXPECT_EQ(answer["standing"], "faster than 66 % of 3 results; 1st of 2 on AMD EPYC 7B13");
  EXPECT_EQ(sql("SELECT count(*) FROM results"), "3");

  const results_answer page = get("/results");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("<svg"), std::string::npos);
  // Results 1 and 3 fall into one row for their model, with the count 2.
  EXPECT_NE(page.body.find("<td>AMD EPYC 7B13</td><td>2</td>"), std::string::npos);

  const results_answer one = get("/results/" + sample_id(3));
  EXPECT_EQ(one.status, 200);
  // The expected score is read from the submitted document, so this check holds whatever score the
  // sample is given.
  const std::string final_score = std::to_string(mine["run"]["final_score"].get<int>());
  EXPECT_NE(one.body.find("<span id=\"final-score\">" + final_score + "</span>"),
            std::string::npos);
  EXPECT_NE(one.body.find("class=\"mark\" data-score=\"" + final_score + "\""), std::string::npos);
  EXPECT_NE(one.body.find("class=\"bar marked\""), std::string::npos);

  // Three results at two a page make two pages, and the second holds the one left over.
  const json listed = json::parse(get("/results.json?page_size=2&page=2").body);
  EXPECT_EQ(listed["total"], 3);
  EXPECT_EQ(listed["pages"], 2);
  ASSERT_EQ(listed["results"].size(), 1u);
  EXPECT_EQ(listed["results"][0]["id"], sample_id(2));  // the slowest comes last

  // Read back after a restart: the figures come from the database.
  open_routes(20);
  // Lower-case "epyc" finds "AMD EPYC 7B13", so the filter matches part of a name and ignores
  // case. The total counts the two matches, not all three stored results.
  const json again = json::parse(get("/results.json?model=epyc").body);
  EXPECT_EQ(again["total"], 2);
}

TEST_F(results_routes_test, ResultsAnotherInstanceStoredAreReadInOnce) {
  // A second instance on the same database.
  std::string error;
  const auto other_store = sqlite_results_store::open(path(), error);
  ASSERT_TRUE(other_store) << error;
  results_routes other(*other_store);
  ASSERT_TRUE(other.load(error)) << error;
  // Asks the fixture's own routes, not the other instance, and asks anew at each call.
  auto total = [&] { return json::parse(get("/results.json").body)["total"]; };

  ASSERT_EQ(other.submit(sample_result(1, "Model", 1000).dump(), "10.0.0.1").status, 201);
  // The list is answered from what this instance has read so far, so the other's result stays
  // unseen until catch_up() fetches it.
  EXPECT_EQ(total(), 0);
  EXPECT_TRUE(routes_->catch_up());
  EXPECT_EQ(total(), 1);
  EXPECT_EQ(get("/results/" + sample_id(1)).status, 200);
  // A result stored here is read back with what came in since: each once.
  ASSERT_EQ(other.submit(sample_result(2, "Model", 900).dump(), "10.0.0.1").status, 201);
  const results_answer created = post(sample_result(3, "Model", 800));
  ASSERT_EQ(created.status, 201);
  // The three are result 1 from the earlier catch_up(), result 3 just stored, and result 2, which
  // the submission took in along the way.
  EXPECT_EQ(json::parse(created.body)["total"], 3);
  EXPECT_TRUE(routes_->catch_up());
  // Result 3 is already held here, so reading on from the database must not add it a second time.
  EXPECT_EQ(total(), 3);
  // The other instance holds 1 and 2 from its own submissions and lacks only 3.
  EXPECT_TRUE(other.catch_up());
  EXPECT_EQ(json::parse(other.list("", true).body)["total"], 3);
}

TEST_F(results_routes_test, RefusalsSayWhy) {
  json inconsistent = sample_result(1, "Model", 900);
  // Changing the total alone leaves the phases as they were, so the two no longer agree.
  inconsistent["run"]["final_score"] = 1;
  const results_answer refused = post(inconsistent);
  EXPECT_EQ(refused.status, 422);
  EXPECT_NE(refused.body.find("is not the sum of the phases"), std::string::npos);

  ASSERT_EQ(post(sample_result(2, "Model", 900)).status, 201);
  // The score differs but the id is the same: the id alone makes it a duplicate, and the stored
  // result is not replaced.
  EXPECT_EQ(post(sample_result(2, "Model", 700)).status, 409);
  // 8193 spaces are no JSON document either; the answer 413 shows that the length is judged before
  // the content.
  EXPECT_EQ(routes_->submit(std::string(8193, ' '), "1.2.3.4").status, 413);
  EXPECT_EQ(get("/results/" + sample_id(99)).status, 404);
  EXPECT_EQ(get("/results/../etc").status, 404);
  // Of the four submissions just one was stored; the refused ones left no row behind.
  EXPECT_EQ(sql("SELECT count(*) FROM results"), "1");
}

TEST_F(results_routes_test, EachAddressHasItsHourlyLimit) {
  open_routes(3);
  int n = 0;
  // ++n gives every submission an id of its own, so a refusal below can come from the limit and
  // not from a duplicate.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(post(sample_result(++n, "M", 900), "10.0.0.1").status, 201);
  const results_answer limited = post(sample_result(++n, "M", 900), "10.0.0.1");
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(post(sample_result(++n, "M", 900), "10.0.0.2").status, 201);
  // The first three were sent at second 1000. At 4599 the hour is one second short, so the address
  // is still refused; at 4600 exactly 3600 seconds have passed and it may submit again.
  clock_s_ += 3599;
  EXPECT_EQ(post(sample_result(++n, "M", 900), "10.0.0.1").status, 429);
  clock_s_ += 1;
  EXPECT_EQ(post(sample_result(++n, "M", 900), "10.0.0.1").status, 201);
  // Three at first, one from the other address and one after the hour make five; both 429 answers
  // stored nothing.
  EXPECT_EQ(sql("SELECT count(*) FROM results"), "5");
}

TEST_F(results_routes_test, RefusedSubmissionsUseASeparateLargerAllowance) {
  open_routes(2, 5);
  json broken = sample_result(1, "M", 900);
  // A run that was not completed is refused with 422 and so draws on the allowance of five, not on
  // the two results that may be stored.
  broken["run"]["completed"] = false;
  // Refusals do not use up what the address may store...
  for (int i = 0; i < 5; ++i) EXPECT_EQ(post(broken, "10.0.0.1").status, 422) << i;
  // ...but past their own allowance the address is refused everything for the hour.
  const results_answer cut_off = post(sample_result(2, "M", 900), "10.0.0.1");
  // This address has stored nothing, so its two places are still free and the 429 must come from
  // the refusals; the body is checked to say so.
  EXPECT_EQ(cut_off.status, 429);
  EXPECT_NE(cut_off.body.find("refused results"), std::string::npos) << cut_off.body;
  // Another address is not touched, and its duplicate counts as a refusal, not a result.
  EXPECT_EQ(post(sample_result(3, "M", 900), "10.0.0.2").status, 201);
  EXPECT_EQ(post(sample_result(3, "M", 900), "10.0.0.2").status, 409);
  EXPECT_EQ(post(sample_result(4, "M", 900), "10.0.0.2").status, 201);
  EXPECT_EQ(post(sample_result(5, "M", 900), "10.0.0.2").status, 429);
  clock_s_ += 3600;
  EXPECT_EQ(post(sample_result(6, "M", 900), "10.0.0.1").status, 201);
  // Results 3, 4 and 6 are the ones stored.
  EXPECT_EQ(sql("SELECT count(*) FROM results"), "3");
}

TEST_F(results_routes_test, FailingStoreAnswers503AndWritesNothing) {
  ASSERT_EQ(post(sample_result(1, "Model", 900)).status, 201);
  // The next insert fails inside the database, after SQLite has begun writing it.
  sql("CREATE TRIGGER fail_insert AFTER INSERT ON results "
      "BEGIN SELECT RAISE(ABORT, 'the disk is gone'); END");
  // RAISE(ABORT) undoes the insert that set off the trigger, so the row written just before it is
  // taken back.
  const results_answer failed = post(sample_result(2, "Model", 800));
  EXPECT_EQ(failed.status, 503);
  EXPECT_EQ(sql("SELECT count(*) FROM results"), "1");
  // The database and the routes' own list must agree: a result that failed to be stored must not
  // appear in the list or have a page.
  EXPECT_EQ(json::parse(get("/results.json").body)["total"], 1);
  EXPECT_EQ(get("/results/" + sample_id(2)).status, 404);

  sql("DROP TRIGGER fail_insert");
  // The same id is accepted now, so the failed attempt has not claimed it.
  EXPECT_EQ(post(sample_result(2, "Model", 800)).status, 201);
  EXPECT_EQ(json::parse(get("/results.json").body)["total"], 2);
}

// A store whose database stopped answering while a result was being committed: the
// submission may be stored. It is not answered 503 (nothing stored) but 504, and the
// address's place for it is kept.
class unanswered_results_store final : public results_store {
 public:
  // The wrapped store is borrowed and has to outlive this object.
  explicit unanswered_results_store(results_store& store) : store_(store) {}
  store_outcome add(const result_document&, std::int64_t) override {
    // Nothing reaches the wrapped store; only the report is uncertain, which is all the routes can
    // go by.
    return store_outcome::unknown;
  }
  // Reading is passed through, so load() and the pages work as usual and the outcome of add() is
  // the one thing that differs.
  std::optional<stored_result> find(const std::string& id, bool& failed) override {
    return store_.find(id, failed);
  }
  bool for_each_row_after(std::int64_t& position,
                          const std::function<void(const result_row&)>& each) override {
    return store_.for_each_row_after(position, each);
  }

 private:
  results_store& store_;
};

TEST_F(results_routes_test, AnUnknownOutcomeIs504AndKeepsTheAddresssPlace) {
  unanswered_results_store unanswered(*store_);
  results_settings settings;
  // With a single place per hour, the second submission shows whether the first one kept its
  // place: 429 if it did.
  settings.submissions_per_hour = 1;
  settings.unix_now = [] { return std::int64_t{1'700'000'000}; };
  results_routes routes(unanswered, settings);
  std::string error;
  ASSERT_TRUE(routes.load(error)) << error;
  const results_answer unknown = routes.submit(sample_result(1, "Model", 900).dump(), "10.0.0.1");
  EXPECT_EQ(unknown.status, 504);
  EXPECT_EQ(unknown.body, "whether the result was stored is not known\n");
  // No Retry-After goes out, since the result may be stored already.
  EXPECT_TRUE(unknown.headers.empty());
  EXPECT_EQ(routes.submit(sample_result(2, "Model", 900).dump(), "10.0.0.1").status, 429);
}

TEST_F(results_routes_test, SubmittedTextIsEscapedInEveryPage) {
  // Holds the five characters that HTML escaping deals with, < > \" ' and &, in an element and in
  // one with an event attribute.
  const std::string hostile = "<script>alert(1)</script>\"'&<svg onload=x>";
  ASSERT_EQ(post(sample_result(1, hostile, 900)).status, 201);
  // The third target brings the tag in through the filter: %3Cscript%3E decodes to <script>, which
  // must not come back raw either.
  for (const std::string& target : std::vector<std::string>{"/results", "/results/" + sample_id(1),
                                                            "/results?model=%3Cscript%3E"}) {
    SCOPED_TRACE(target);
    const std::string body = get(target).body;
    EXPECT_EQ(body.find("<script>"), std::string::npos);
    // The results page draws an <svg> of its own, so the search includes the attribute that only
    // the submitted text has.
    EXPECT_EQ(body.find("<svg onload"), std::string::npos);
    EXPECT_EQ(body.find("\"'&<"), std::string::npos);
  }
  // The checks above would also pass if the name were left out; this one makes sure it is shown,
  // in escaped form.
  EXPECT_NE(get("/results").body.find("&lt;script&gt;alert(1)&lt;/script&gt;&quot;&#39;&amp;"),
            std::string::npos);
}

TEST_F(results_routes_test, OnlyWhatAPageShowsMakesANewKeptPage) {
  ASSERT_EQ(post(sample_result(1, "Model", 900)).status, 201);
  const results_answer first = get("/results.json?page=1&page_size=10");
  ASSERT_EQ(first.status, 200);
  // Unknown parameters, their values, another order or spelling of the same: one page.
  for (int i = 0; i < 50; ++i) {
    // For i = 7 this asks for "/results.json?page_size=10&x7=7&page=1".
    const results_answer same = get("/results.json?page_size=10&x" + std::to_string(i) + "=" +
                                    std::to_string(i) + "&page=1");
    EXPECT_EQ(same.body, first.body);
  }
  // "01" is read as 1, and "1%30" decodes to "10", so both values equal those of the first
  // request.
  EXPECT_EQ(get("/results.json?page=01&page_size=1%30").body, first.body);
  // Fifty-two requests have been made and one page is kept, so made-up parameters cannot fill the
  // memory with copies.
  EXPECT_EQ(routes_->kept_pages(), 1u);
  // Another page, a filter or the HTML page are pages of their own.
  get("/results.json?page=2&page_size=10");
  get("/results.json?model=mod");
  get("/results?cache_buster=1");
  get("/results");
  // Page 2, the filtered list and the HTML page add three to the first. The two HTML requests
  // share one, because cache_buster is ignored.
  EXPECT_EQ(routes_->kept_pages(), 4u);
}

}  // namespace
}  // namespace talmeric::service
