/*
 * Composes the start-up box's title and text, padding both with spaces and inserting the chat
 * group number from the settings.
 */
#include "form/startup_message.h"

#include "form/settings.h"
#include "text/gbk_literal.h"
#include "text/text_ops.h"

namespace talmeric {

text startup_message_title() {
  return join_texts(space_text(13), text("BORVALIX"), space_text(15));
}

text startup_message_text() {
  return join_texts(space_text(12), "QQ群号："_gbk, space_text(3), chat_group_number(),
                    space_text(6));
}

}  // namespace talmeric
