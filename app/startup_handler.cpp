#include "app/startup_handler.h"

#include "app/message_box.h"
#include "display/usage_statistics.h"
#include "form/control_model.h"
#include "form/settings.h"
#include "platform/environment.h"
#include "platform/linux/internet/transfer_engine.h"
#include "platform/threads.h"
#include "text/gbk_literal.h"
#include "text/text_ops.h"

namespace talmeric {

void startup_handler() {
  show_message_box(startup_message_title(), startup_message_text());
  set_timer_period(control::时钟1, 1000);
  set_timer_period(control::时钟2, 10000);
  set_caption(control::标签30, environment_value(text("NUMBER_OF_PROCESSORS")));
  // The transfers' libraries are loaded by now when the box was up long enough; else now,
  // on this thread, before the first fetch.
  internet::load_transfer_engine();
  start_detached_thread(update_usage_statistics);
}

}  // namespace talmeric
