// A presence page whose script keeps the renderer busy: the count tick gives up after
// the one-second limit, the window keeps handling its events, and nothing is shown.
#include "online_count_fixture.h"

namespace talmeric::testing {
namespace {

TEST_F(OnlineCountEndToEnd, BusyPageTickReturnsAfterTheLimit) {
  presence_server server(presence_page(
      30, 25, "37",
      "setTimeout(function () { var t = Date.now(); while (Date.now() - t < 5000) {} }, 500);"));
  load(server.address());
  ASSERT_TRUE(tick_until_shown(text("37")));
  pump(800);  // the busy loop has begun

  int events_meanwhile = 0;
  QTimer heartbeat;
  QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++events_meanwhile; });
  heartbeat.start(50);
  QElapsedTimer elapsed;
  elapsed.start();
  update_online_count();
  const qint64 took = elapsed.elapsed();
  heartbeat.stop();

  EXPECT_GE(took, 900);
  EXPECT_LT(took, 3000);
  EXPECT_GE(events_meanwhile, 10);
  EXPECT_EQ(get_caption(control::标签34), text());
  EXPECT_EQ(online_count_text, text());

  // Once the script has finished, the count comes back.
  EXPECT_TRUE(tick_until_shown(text("37"), 40));
}

}  // namespace
}  // namespace talmeric::testing
