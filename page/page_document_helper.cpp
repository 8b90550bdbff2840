/*
 * Leads from a window handle to the HTML inside one DIV. attach_to_window keeps the window and has
 * fetch_document fill the document, searching the child windows when the given one is not the
 * browser's own. read_div_inner_html then lets find_div_element walk the DIVs of that document.
 * Attaching therefore comes before reading: with an empty document the late-bound reads yield
 * empty values and the HTML is empty.
 */
#include "page/page_document_helper.h"

#include <array>
#include <cstring>

#include "page/late_bound.h"
#include "platform/message_queue.h"
#include "platform/window_system.h"
#include "text/numbers.h"

namespace talmeric {

namespace {

constexpr char browser_server_class[] = "Internet Explorer_Server";
constexpr int class_name_buffer_size = 50;

// The class name read into a 50-byte buffer filled with spaces, so that a failed read
// gives a text that equals no class name.
text get_window_class_name(HWND window) {
  std::array<char, class_name_buffer_size + 1> buffer;
  buffer.fill(' ');
  buffer[class_name_buffer_size] = '\0';
  // A name longer than 49 characters is cut to fit, and still cannot equal the 24-character class
  // name looked for.
  GetClassNameA(window, buffer.data(), class_name_buffer_size);
  return text(buffer.data());
}

bool is_browser_server_window(HWND window) {
  return get_window_class_name(window) == text(browser_server_class);
}

}  // namespace

page_document_helper::page_document_helper() {
  CoInitialize(nullptr);
}

void page_document_helper::destroy() {
  // The document has to go first, since a COM object must not be released after COM has been shut
  // down on its thread.
  clear_object(document);
  CoUninitialize();
}

page_document_helper* page_document_helper::copy() {
  auto* duplicate = new page_document_helper();
  duplicate->attached_window = attached_window;
  duplicate->document = copy_object(document);
  return duplicate;
}

bool page_document_helper::attach_to_window(HWND window) {
  if (!IsWindow(window)) return false;
  attached_window = window;
  fetch_document(attached_window, document);
  return !is_empty_object(document);
}

HWND page_document_helper::find_browser_server_window(HWND parent) {
  HWND child = FindWindowExA(parent, 0, nullptr, nullptr);
  while (static_cast<std::int32_t>(child) > 0) {
    if (is_browser_server_window(child)) return child;
    // FindWindowExA looks at direct children only, so deeper levels are reached by this recursion,
    // before the next sibling is tried.
    const HWND found = find_browser_server_window(child);
    if (found != 0) return found;
    child = FindWindowExA(parent, child, nullptr, nullptr);
    process_pending_events();
  }
  return 0;
}

bool page_document_helper::fetch_document(HWND window, com_object& target) {
  if (!is_browser_server_window(window)) {
    window = find_browser_server_window(window);
    if (window == 0) return false;
  }
  // Registering the same text gives the same message number in every process of the session, which
  // is how the browser recognises the request.
  const UINT message = RegisterWindowMessageA("WM_HTML_GETOBJECT");
  DWORD_PTR answer = 0;
  // The wait is limited to 1000 ms and given up for a hung window, so a stuck browser does not
  // hold up the UI thread for good. answer starts at 0 for the case that no reply comes.
  SendMessageTimeoutA(window, message, 0, 0, SMTO_ABORTIFHUNG, 1000, &answer);
  // The conversion writes its result straight into target, so the reference held there is released
  // beforehand.
  clear_object(target);
  const HRESULT result =
      ObjectFromLresult(static_cast<LRESULT>(answer), IID_IHTMLDocument, 0, &target);
  if (result != S_OK) clear_object(target);
  return result == S_OK;
}

// Names and position are tested together in one pass, and the first hit wins: with identifier "2"
// and position 0, the second DIV is returned even if the fourth has the id "2". An identifier that
// is not a number gives wanted 0, which a count starting from 0 never meets.
com_object page_document_helper::find_div_element(const text& identifier, std::int32_t skip_count,
                                                  std::int32_t& position) {
  com_object body = read_object_property(document, text("body"));
  com_object all = read_object_property(body, text("all"));
  clear_object(body);
  com_object divs = invoke_object_method(all, text("tags"), {text("div")});
  clear_object(all);
  const std::int32_t wanted = truncate_to_int32(parse_number(identifier));
  // A failed read anywhere above ends as count 0, so the loop is passed over and position becomes
  // -1.
  const std::int32_t count = truncate_to_int32(read_number_property(divs, text("length")));

  com_object element;
  for (std::int32_t i = 1; i <= count; ++i) {
    clear_object(element);
    // The collection counts from 0 while i counts from 1.
    element = invoke_object_method(divs, text("item"), {static_cast<double>(i - 1)});
    position = position + 1;
    const bool named = read_text_property(element, text("className")) == identifier ||
                       read_text_property(element, text("id")) == identifier ||
                       read_text_property(element, text("title")) == identifier;
    if (named) {
      // A skipped match goes on to the next DIV without the position test, so a DIV with id "2" in
      // second place is not returned by its number either.
      if (skip_count > 0) {
        --skip_count;
        continue;
      }
    } else if (position != wanted) {
      continue;
    }
    com_object found = copy_object(element);
    clear_object(element);
    clear_object(divs);
    return found;
  }
  clear_object(element);
  clear_object(divs);
  position = -1;
  return com_object();
}

text page_document_helper::read_div_inner_html(const text& identifier, std::int32_t skip_count) {
  std::int32_t position = 0;
  com_object element = find_div_element(identifier, skip_count, position);
  // No check for a missing DIV is needed, because an empty element reads as the empty text.
  text html = read_text_property(element, text("innerHTML"));
  clear_object(element);
  return html;
}

}  // namespace talmeric
