// A presence page whose script keeps the renderer busy: the count tick gives up after
// the one-second limit, the window keeps handling its events, and nothing is shown.
#include "online_count_fixture.h"

namespace talmeric::testing {
namespace {

TEST_F(OnlineCountEndToEnd, BusyPageTickReturnsAfterTheLimit) {
  // Half a second after loading, and then 3 s after each busy spell, the script tells the
  // server (a synchronous request, so it has been answered before the loop starts) and
  // keeps the renderer busy for 8 s.
  presence_server server(presence_page(30, 25, "37",
                                       "function busy() {"
                                       "  var x = new XMLHttpRequest();"
                                       "  x.open('GET', '/busy', false); x.send();"
                                       "  var t = Date.now(); while (Date.now() - t < 8000) {}"
                                       "  setTimeout(busy, 3000);"
                                       "}"
                                       "setTimeout(busy, 500);"));
  load(server.address());
  ASSERT_TRUE(tick_until_shown(text("37")));
  // The renderer is in a busy spell from the moment its request arrives: wait for a spell
  // that starts after the count was read (one seen earlier may be over already).
  const int spells_before = server.times_asked("/busy");
  for (int i = 0; i < 1500 && server.times_asked("/busy") == spells_before; ++i) pump(20);
  ASSERT_GT(server.times_asked("/busy"), spells_before);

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

  // Once the spell is over, the count comes back.
  EXPECT_TRUE(tick_until_shown(text("37"), 60));
}

}  // namespace
}  // namespace talmeric::testing
