// Signed presence cookies: made and verified with a key, taken by every instance that
// holds it, kept through a change of key, and a made-up or altered one refused.
#include "server/presence/client_cookie.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/server/server_fixture.h"

namespace talmeric::service {
namespace {

const std::string KEY_A(32, 'a');
const std::string KEY_B(32, 'b');
const std::string KEY_C(32, 'c');

std::string header_of(const std::string& value) {
  return "theme=dark; talmeric_client=" + value;
}

TEST(cookie_keys, a_cookie_verifies_on_every_instance_with_the_key_and_nowhere_else) {
  const cookie_keys first(KEY_A, {}), second(KEY_A, {}), other(KEY_B, {});
  const std::string value = first.issue();
  ASSERT_EQ(value.size(), 65u);
  const cookie_keys::verdict here = second.verify(header_of(value));
  EXPECT_EQ(here.id, value.substr(0, 32));
  EXPECT_FALSE(here.stale);
  EXPECT_TRUE(other.verify(header_of(value)).id.empty());
  EXPECT_NE(first.issue(), value);
}

TEST(cookie_keys, a_change_of_key_keeps_the_clients_of_the_key_before) {
  const std::string old_cookie = cookie_keys(KEY_A, {}).issue();
  const cookie_keys changed(KEY_B, KEY_A);
  const cookie_keys::verdict kept = changed.verify(header_of(old_cookie));
  EXPECT_EQ(kept.id, old_cookie.substr(0, 32));
  EXPECT_TRUE(kept.stale);
  // Signed anew with the new key, the same client, no longer stale.
  const cookie_keys::verdict anew = changed.verify(header_of(changed.sign(kept.id)));
  EXPECT_EQ(anew.id, kept.id);
  EXPECT_FALSE(anew.stale);
  // Two changes later the old key is gone.
  EXPECT_TRUE(cookie_keys(KEY_C, KEY_B).verify(header_of(old_cookie)).id.empty());
}

TEST(cookie_keys, made_up_and_altered_cookies_are_refused) {
  const cookie_keys keys(KEY_A, {});
  const std::string good = keys.issue();
  std::string other_id = good;
  other_id[0] = other_id[0] == 'f' ? 'e' : 'f';
  std::string other_mac = good;
  other_mac.back() = other_mac.back() == '0' ? '1' : '0';
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string cases[] = {
      good.substr(0, 32),  // the id alone, as cookies were before
      other_id,            // another id with this MAC
      other_mac,           // the MAC changed
      good.substr(0, 64),  // cut short
      good + "0",          // too long
      upper,               // not lower-case hex
      std::string(32, '0') + "." + std::string(32, '0'),
      "../../etc/passwd",
  };
  for (const std::string& value : cases) {
    EXPECT_TRUE(keys.verify(header_of(value)).id.empty()) << value;
  }
  EXPECT_EQ(keys.verify("talmeric_client=" + good).id, good.substr(0, 32));
}

TEST(cookie_keys, keys_are_read_from_files_and_short_or_missing_ones_refused) {
  testing::temp_folder folder;
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(folder.path() + "/" + name) << text;
    return folder.path() + "/" + name;
  };
  const std::string current = write("current", KEY_B + "\n");
  const std::string previous = write("previous", KEY_A + "\r\nignored\n");
  const std::string short_key = write("short", "0123456789\n");
  std::string error;
  const auto keys = read_cookie_keys(current, previous, error);
  ASSERT_TRUE(keys) << error;
  EXPECT_FALSE(keys->verify(header_of(cookie_keys(KEY_B, {}).issue())).stale);
  EXPECT_TRUE(keys->verify(header_of(cookie_keys(KEY_A, {}).issue())).stale);

  EXPECT_FALSE(read_cookie_keys(short_key, {}, error));
  EXPECT_NE(error.find("shorter than 16 bytes"), std::string::npos) << error;
  EXPECT_EQ(error.find("0123456789"), std::string::npos) << "never the key itself";
  EXPECT_FALSE(read_cookie_keys(folder.path() + "/none", {}, error));
  EXPECT_FALSE(read_cookie_keys(current, short_key, error));
}

}  // namespace
}  // namespace talmeric::service
