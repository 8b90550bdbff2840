/*
 * Moves the online count from the embedded browser's page to a label. Each update takes the DIV's
 * HTML, stores it in the edit box, reads it back from there, cuts out the part between the two
 * markers and publishes it as both global and caption.
 */
#include "display/online_count.h"

#include "form/control_model.h"
#include "form/process_state.h"
#include "form/settings.h"
#include "net/substring.h"
#include "page/page_document_helper.h"
#include "text/gbk_literal.h"

namespace talmeric {

const text& presence_div_identifier() {
  static const text identifier("25");
  return identifier;
}

const text& online_count_start_marker() {
  return "在线:<LABEL style=\"COLOR: yellow\" id=zxrsts>"_gbk;
}

const text& online_count_end_marker() {
  return "</LABEL>人&nbsp;"_gbk;
}

void refresh_presence_page() {
  navigate_browser(control::超文本浏览框1, presence_page_address());
}

void update_online_count() {
  const HWND window = control_window_handle(control::超文本浏览框1);
  text fragment;
  // Without a helper the fragment stays empty and still goes through the steps below, so an old
  // count does not linger on the label.
  if (page_helper != nullptr) {
    page_helper->attach_to_window(window);
    fragment = page_helper->read_div_inner_html(presence_div_identifier(), 0);
  }
  set_edit_content(control::编辑框1, fragment);
  const text content = get_edit_content(control::编辑框1);
  online_count_text = text_between(content, online_count_start_marker(), online_count_end_marker());
  set_caption(control::标签34, online_count_text);
}

}  // namespace talmeric
