// A presence page whose script keeps the renderer busy: the count tick gives up after
// the one-second limit, the window keeps handling its events, and nothing is shown.
#include "online_count_fixture.h"

namespace talmeric::testing {
namespace {

TEST_F(OnlineCountEndToEnd, BusyPageTickReturnsAfterTheLimit) {
  // Half a second after loading, the script tells the server (a synchronous request, so
  // it has been answered before the loop starts) and then keeps the renderer busy for 8 s.
  presence_server server(presence_page(30, 25, "37",
                                       "setTimeout(function () {"
                                       "  var x = new XMLHttpRequest();"
                                       "  x.open('GET', '/busy', false); x.send();"
                                       "  var t = Date.now(); while (Date.now() - t < 8000) {}"
                                       "}, 500);"));
  load(server.address());
  ASSERT_TRUE(tick_until_shown(text("37")));
  // The renderer is in the busy script from the moment its request arrives.
  for (int i = 0; i < 1500 && !server.asked_for("/busy"); ++i) pump(20);
  ASSERT_TRUE(server.asked_for("/busy"));

  int events_meanwhile = 0;
  QTimer heartbeat;
  QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++events_meanwhile; });
  heartbeat.start(50);
  QElapsedTimer elapsed;
  elapsed.start();
  update_online_count();
  const qint64 took = elapsed.elapsed();
  heartbeat.stop();

  // The tick gave up at its limit, well before the script's end, and the window's own
  // events went on meanwhile.
  EXPECT_GE(took, 900);
  EXPECT_LT(took, 6000);
  EXPECT_GE(events_meanwhile, 1);
  EXPECT_EQ(get_caption(control::标签34), text());
  EXPECT_EQ(online_count_text, text());

  // Once the script has finished, the count comes back.
  EXPECT_TRUE(tick_until_shown(text("37"), 40));
}

}  // namespace
}  // namespace talmeric::testing
