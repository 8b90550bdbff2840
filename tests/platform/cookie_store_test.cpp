// The process cookie store's records and the changes its listener is told of.
#include "platform/linux/internet/cookie_store.h"

#include "platform/wininet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talmeric::internet {
namespace {

// Fills the four text fields without checking them, so tests can build records the store must
// refuse; the flags and expiry keep the record's own defaults.
cookie_record cookie(const char* host, const char* path, const char* name, const char* value) {
  cookie_record record;
  record.host = host;
  record.path = path;
  record.name = name;
  record.value = value;
  return record;
}

// Holds its own copy of the cookie, because the listener is only handed a reference and the test
// reads the change later.
struct told {
  cookie_record cookie;
  bool removed = false;
};

class CookieStoreChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    // Emptied before the listener goes in, so cookies left by an earlier test cannot reach
    // changes_.
    clear_cookie_store();
    set_cookie_listener([this](const cookie_record& cookie, bool removed) {
      changes_.push_back({cookie, removed});
    });
  }
  void TearDown() override {
    // The listener holds this fixture's address and the store outlives the fixture, so it is taken
    // out before changes_ is destroyed.
    set_cookie_listener(nullptr);
    clear_cookie_store();
  }

  std::vector<told> changes_;
};

TEST_F(CookieStoreChanges, EveryRealChangeIsToldOnceAndARepeatIsNone) {
  // The host is lower-cased, the default path is the address's path up to its last slash
  // ("/dir/page" gives "/dir"), and what follows the semicolon is read as attributes, not value.
  ASSERT_TRUE(store_cookie("Example.ORG", "/dir/page", "a", "1; HttpOnly"));
  ASSERT_EQ(changes_.size(), 1u);
  EXPECT_FALSE(changes_[0].removed);
  EXPECT_EQ(changes_[0].cookie.host, "example.org");
  EXPECT_EQ(changes_[0].cookie.path, "/dir");
  EXPECT_EQ(changes_[0].cookie.name, "a");
  EXPECT_EQ(changes_[0].cookie.value, "1");
  EXPECT_TRUE(changes_[0].cookie.http_only);
  EXPECT_FALSE(changes_[0].cookie.expires);

  // "/dir/other" also defaults to "/dir", so host, path, name, value and flags all equal the
  // stored cookie's.
  ASSERT_TRUE(store_cookie("example.org", "/dir/other", "a", "1; HttpOnly"));
  EXPECT_EQ(changes_.size(), 1u) << "the same cookie again changes nothing";

  // Without a name argument the name is taken from the data. The new cookie replaces the old one
  // whole: Secure comes on and HttpOnly, not repeated, goes off.
  ASSERT_TRUE(store_cookie("example.org", "/dir/x", std::nullopt, "a=2; Secure"));
  ASSERT_EQ(changes_.size(), 2u);
  EXPECT_EQ(changes_[1].cookie.value, "2");
  EXPECT_TRUE(changes_[1].cookie.secure);
  EXPECT_FALSE(changes_[1].cookie.http_only);

  // A max-age of 0 turns the call into a removal, which still returns true, even below where no
  // such cookie exists.
  ASSERT_TRUE(store_cookie("example.org", "/dir/x", "a", "gone; max-age=0"));
  ASSERT_EQ(changes_.size(), 3u);
  EXPECT_TRUE(changes_[2].removed);
  EXPECT_EQ(changes_[2].cookie.value, "2") << "the removed cookie as it was stored";
  EXPECT_TRUE(stored_cookie_records().empty());

  ASSERT_TRUE(store_cookie("example.org", "/", "never", "x; max-age=0"));
  EXPECT_EQ(changes_.size(), 3u) << "removing what is not there changes nothing";
}

TEST_F(CookieStoreChanges, RecordsGoInAndComeOutFieldByField) {
  cookie_record record;
  record.host = "HOST.test";
  record.path = "/p";
  record.name = "n";
  record.value = "v";
  record.secure = true;
  record.http_only = true;
  record.expires = std::time(nullptr) + 3600;
  ASSERT_TRUE(store_cookie_record(record));
  // The store keeps hosts in lower case, so the expected record is changed to match before the
  // whole-record comparison.
  record.host = "host.test";
  const std::vector<cookie_record> stored = stored_cookie_records();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0], record);
  // "/p/q" lies under "/p", so the path matches both times; only the last argument decides whether
  // the Secure cookie is given out.
  EXPECT_EQ(cookie_header_for("host.test", "/p/q", true), "n=v");
  EXPECT_EQ(cookie_header_for("host.test", "/p/q", false), "");
  ASSERT_EQ(changes_.size(), 1u);
  EXPECT_EQ(changes_[0].cookie, record);

  struct refused_case {
    const char* what;
    cookie_record record;
  };
  // Each record breaks one rule and is otherwise acceptable, so a refusal can be put down to that
  // rule.
  const std::vector<refused_case> refused = {
      {"no host", cookie("", "/", "n", "v")},
      {"a path not starting with /", cookie("h", "p", "n", "v")},
      {"a semicolon in the value", cookie("h", "/", "n", "v; path=/x")},
      {"a line break in the value", cookie("h", "/", "n", "v\r\nX: 1")},
      {"= in the name", cookie("h", "/", "n=m", "v")},
      {"neither name nor value", cookie("h", "/", "", "")},
  };
  for (const refused_case& c : refused) {
    EXPECT_FALSE(store_cookie_record(c.record)) << c.what;
  }
  EXPECT_EQ(changes_.size(), 1u);
}

// Found by fuzz_cookie_store: the default path came from the address unchecked, so a
// control character in the address's path went into a stored cookie's path, which no
// record may hold.
TEST_F(CookieStoreChanges, AnAddressWithAControlCharacterSetsNoCookie) {
  const struct {
    const char* host;
    const char* request_path;
  } cases[] = {
      {"example.com", "/\x11/b"},
      {"example.com", "/a\r\nSet-Cookie: x=1"},
      {"example.com", "/\x7f"},
      {"exa\tmple.com", "/"},
  };
  for (const auto& c : cases) {
    // Path=/a would replace the default path, yet the call must still fail: the address is refused
    // for itself, not only when its path would be stored.
    EXPECT_FALSE(store_cookie(c.host, c.request_path, std::nullopt, "a=1; Path=/a; Secure"))
        << c.request_path;
    EXPECT_FALSE(store_cookie(c.host, c.request_path, "n", "1")) << c.request_path;
  }
  EXPECT_FALSE(InternetSetCookieA("https://Example.COM/\x11/b", nullptr, "a=1; Path=/a; Secure"));
  EXPECT_TRUE(stored_cookie_records().empty());
  EXPECT_TRUE(changes_.empty());
}

TEST_F(CookieStoreChanges, ARemovalNamesTheValueItRemoves) {
  ASSERT_TRUE(store_cookie("h.test", "/", "a", "new"));
  const cookie_record old = cookie("h.test", "/", "a", "old");
  // Host, path and name match, but the stored value is "new", so removing "old" must leave the
  // cookie alone.
  EXPECT_FALSE(remove_cookie_record(old)) << "a newer value stays";
  EXPECT_EQ(cookie_header_for("h.test", "/", false), "a=new");
  const cookie_record current = cookie("H.test", "/", "a", "new");
  EXPECT_TRUE(remove_cookie_record(current));
  EXPECT_EQ(cookie_header_for("h.test", "/", false), "");
  // One change for the store and one for the removal that succeeded; the refused removal is not
  // told.
  ASSERT_EQ(changes_.size(), 2u);
  EXPECT_TRUE(changes_[1].removed);
}

TEST_F(CookieStoreChanges, TheListenerMayUseTheStore) {
  set_cookie_listener([](const cookie_record& cookie, bool removed) {
    // Stores from inside the listener, so the store must accept a call while it is telling of a
    // change. The name check ends the recursion: the change for "second" stores nothing more.
    if (!removed && cookie.name == "first") store_cookie(cookie.host, "/", "second", "2");
  });
  ASSERT_TRUE(store_cookie("h.test", "/", "first", "1"));
  EXPECT_EQ(cookie_header_for("h.test", "/", false), "first=1; second=2");
}

}  // namespace
}  // namespace talmeric::internet
