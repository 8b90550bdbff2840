/*
 * Builds the main window in stages and connects it to the control model. Each stage first runs the
 * one before it and skips what already exists: make_browser calls load_pictures, which calls
 * make_controls, which calls make_window. The constructor only sets a timer that starts this
 * chain; show() runs it at once if the timer has not, and start_timer() needs just the bare
 * window. Messages reach handle() through the object pointer stored in the window, and child
 * windows are found in children_ by the control's index. The destructor takes things down in an
 * order that keeps each window alive while something still depends on it.
 */
#include "win32/main_window.h"

#include <ole2.h>

#include <cstdint>
#include <string>

#include "bench/phase_controller.h"
#include "display/online_count.h"
#include "form/settings.h"
#include "form/window_layout.h"
#include "platform/code_page_text.h"
#include "text/gbk_literal.h"
#include "win32/browser_host.h"
#include "win32/common_controls.h"
#include "win32/pictures.h"

namespace talmeric::win32 {

namespace {

constexpr wchar_t WINDOW_CLASS[] = L"TalmericMainWindow";
constexpr int ICON_RESOURCE = 1;

// A text of the program (code page 936) as the wide text a window shows, whatever the
// system's code page.
std::wstring wide(const text& gbk) {
  std::wstring out;
  // MultiByteToWideChar treats a length of 0 as an error, so an empty text ends here.
  if (gbk.empty()) return out;
  const int length = static_cast<int>(gbk.size());
  // The first call only measures, the second one converts. With an explicit length no terminator
  // is counted: "CPU能" is 5 bytes and gives 4 units.
  const int units = ::MultiByteToWideChar(936, 0, gbk.c_str(), length, nullptr, 0);
  if (units <= 0) return out;
  out.resize(static_cast<std::size_t>(units));
  ::MultiByteToWideChar(936, 0, gbk.c_str(), length, out.data(), units);
  return out;
}

// One line: a line break in a caption is drawn as a space.
std::wstring caption_line(const text& caption) {
  std::wstring line = wide(caption);
  for (wchar_t& ch : line) {
    // Replaced one for one, so a CR LF pair becomes two spaces.
    if (ch == L'\r' || ch == L'\n') ch = L' ';
  }
  return line;
}

// Null before WM_NCCREATE has stored the pointer and after the destructor has cleared it.
main_window* window_of(HWND window) {
  return reinterpret_cast<main_window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Messages also arrive while CreateWindowExW is still running, before make_window has its result
// in window_. Since handle() passes window_ on, the comparison sends those to DefWindowProcW.
LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    // The creation parameter is the this pointer that make_window passes as the last argument.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  if (main_window* owner = window_of(window); owner != nullptr && owner->window() == window) {
    return owner->handle(message, wparam, lparam);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

ATOM register_window_class() {
  // A static local, so the class is registered once however often this is called.
  static const ATOM registered = [] {
    WNDCLASSEXW kind{};
    kind.cbSize = sizeof kind;
    kind.lpfnWndProc = window_procedure;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.hIcon = LoadIconW(kind.hInstance, MAKEINTRESOURCEW(ICON_RESOURCE));
    // Asked for at the small icon size, so that a fitting image is chosen instead of the large one
    // being shrunk.
    kind.hIconSm = static_cast<HICON>(LoadImageW(kind.hInstance, MAKEINTRESOURCEW(ICON_RESOURCE),
                                                 IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), 0));
    kind.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    kind.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    kind.lpszClassName = WINDOW_CLASS;
    return RegisterClassExW(&kind);
  }();
  return registered;
}

// Falls back to 96, at which scaled() leaves every size unchanged.
int system_dpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// No sizing border and no maximize box: the controls are placed once and never laid out again.
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// Both SetTimer and handle() take the ids from here. Anything but 时钟1 gives 2, so only the two
// timer controls may be passed.
UINT_PTR timer_id(control timer) {
  return timer == control::时钟1 ? 1 : 2;
}

// The window, its controls, the pictures and the browser control are made this long after
// the start-up box is asked for: together they take longer than the box itself, and made
// at once they would hold the box back from the screen. The box's own message loop runs
// the timer; the presence page is still requested while the box is up.
constexpr UINT DEFERRED_START_MS = 300;

// The window whose deferred start-up is pending (there is one main window).
main_window* deferred_window = nullptr;

// A timer without a window carries no object, hence deferred_window. It would repeat, so it is
// killed first. The pointer can be null, because KillTimer does not remove a tick that is already
// queued.
void CALLBACK deferred_start(::HWND, ::UINT, UINT_PTR timer, ::DWORD) {
  KillTimer(nullptr, timer);
  if (deferred_window != nullptr) deferred_window->make_browser();
}

}  // namespace

main_window::main_window() : dpi_(system_dpi()) {
  white_ = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  open_control_model(this);
  // Should the box be answered sooner, show() and start_timer() make what is missing.
  deferred_window = this;
  // Without a window SetTimer ignores the id passed and returns a new one, which is needed to kill
  // the timer. If it returns 0, show() still makes everything.
  deferred_timer_ = SetTimer(nullptr, 0, DEFERRED_START_MS, deferred_start);
}

void main_window::make_window() {
  if (window_ != nullptr) return;
  register_window_class();
  // The layout gives the client area; AdjustWindowRectEx adds caption and borders to get the outer
  // size that CreateWindowExW wants.
  RECT frame{0, 0, scaled(window_client_width), scaled(window_client_height)};
  AdjustWindowRectEx(&frame, WINDOW_STYLE, FALSE, 0);
  window_ =
      CreateWindowExW(0, WINDOW_CLASS, wide("CPU能力测试 TALMERIC"_gbk).c_str(), WINDOW_STYLE,
                      CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                      frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW(nullptr), this);
}

void main_window::make_controls() {
  make_window();
  // The browser's container stands for all controls, as create_controls makes them in one pass.
  if (children_[index_of(control::超文本浏览框1)] != nullptr) return;
  // Must live until the children are made, so that their classes come from common controls 6.
  const common_controls_scope controls;
  create_controls();
  // What the control model stored meanwhile.
  for (control c : all_controls()) {
    // Timers have no child window.
    if (children_[index_of(c)] == nullptr) continue;
    // Children are created without WS_VISIBLE; this is what first shows them.
    refresh_visible(c);
    if (layout_of(c).kind == control_kind::label) refresh_caption(c);
  }
}

// S_FALSE, meaning OLE was already started on this thread, counts as success too.
void main_window::start_ole() {
  if (ole_started_) return;
  // OLE on the UI thread, for the browser control.
  ole_started_ = SUCCEEDED(OleInitialize(nullptr));
}

void main_window::load_pictures() {
  make_controls();
  if (pictures_[0] != nullptr) return;
  // The sizes are scaled here because WM_DRAWITEM copies the button pictures one to one, without
  // stretching.
  const auto load = [&](std::size_t slot, picture_resource resource, control c) {
    const control_layout& at = layout_of(c);
    pictures_[slot] = load_picture(resource, scaled(at.width), scaled(at.height));
  };
  load(0, START_PICTURE, control::按钮1);
  load(1, BUSY_PICTURE, control::按钮2);
  load(2, BANNER_PICTURE, control::图片框1);
  load(3, EMBLEM_PICTURE, control::图片框4);
  // The picture boxes are only lent their bitmaps; pictures_ keeps them and the destructor deletes
  // them. Slots 0 and 1 are drawn in WM_DRAWITEM instead.
  SendMessageW(children_[index_of(control::图片框1)], STM_SETIMAGE, IMAGE_BITMAP,
               reinterpret_cast<LPARAM>(pictures_[2]));
  SendMessageW(children_[index_of(control::图片框4)], STM_SETIMAGE, IMAGE_BITMAP,
               reinterpret_cast<LPARAM>(pictures_[3]));
}

void main_window::make_browser() {
  // The pending start is cancelled first, since this call does its work, whether it comes from the
  // timer or from show().
  if (deferred_timer_ != 0) KillTimer(nullptr, deferred_timer_);
  deferred_timer_ = 0;
  deferred_window = nullptr;
  load_pictures();
  if (browser_ != nullptr) return;
  start_ole();
  // The browser control makes windows too, so its creation also runs under the common controls
  // context.
  const common_controls_scope controls;
  // browser_ is set even when the system gave no control, so creation is tried once and navigate
  // then just fails.
  browser_ = std::make_unique<browser_host>(children_[index_of(control::超文本浏览框1)]);
  // The browser's design-time address: it starts loading at its creation.
  browser_->navigate(wide(presence_page_address()));
}

main_window::~main_window() {
  if (deferred_timer_ != 0) KillTimer(nullptr, deferred_timer_);
  if (deferred_window == this) deferred_window = nullptr;
  close_control_model();
  // The control's windows lie inside its container, so it is closed while that container still
  // exists.
  browser_.reset();
  if (window_ != nullptr) {
    // Cleared before DestroyWindow, so that the messages of the destruction go to DefWindowProcW
    // and not to an object being torn down.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  // Fonts and bitmaps go last, after the windows that use them.
  for (HFONT font : fonts_) {
    if (font != nullptr) DeleteObject(font);
  }
  for (HBITMAP picture : pictures_) {
    if (picture != nullptr) DeleteObject(picture);
  }
}

int main_window::scaled(int pixels) const {
  // MulDiv rounds to the nearest: at 120 dpi, 15 pixels are 18.75 and become 19.
  return MulDiv(pixels, dpi_, 96);
}

void main_window::create_controls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  for (control c : all_controls()) {
    const control_layout& layout = layout_of(c);
    HWND parent = window_;
    // 图片框4 lies inside 图片框1, which comes first in the table.
    if (c == control::图片框4) parent = children_[index_of(control::图片框1)];
    // Positions are relative to the parent, so those of 图片框4 count from the corner of 图片框1.
    const int x = scaled(layout.left);
    const int y = scaled(layout.top);
    const int w = scaled(layout.width);
    const int h = scaled(layout.height);
    // The id is the index plus 100; WM_CTLCOLORSTATIC subtracts the 100 again to find the control.
    const auto id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(index_of(c) + 100));
    // A reference, so creating the window also stores it in children_; for a timer the entry stays
    // null.
    HWND& child = children_[index_of(c)];
    switch (layout.kind) {
      case control_kind::label: {
        // SS_NOPREFIX shows an ampersand as it is, and SS_CENTERIMAGE centres the line vertically.
        const label_look look = look_of(layout.style);
        child = CreateWindowExW(
            0, L"STATIC", L"",
            WS_CHILD | SS_NOPREFIX | SS_CENTERIMAGE | (look.centred ? SS_CENTER : SS_LEFT), x, y, w,
            h, parent, id, instance, nullptr);
        // One font for each style, made by the first label that needs it and shared by the rest.
        // The negative height asks for the height of the characters, not of the cell.
        HFONT& font = fonts_[static_cast<std::size_t>(layout.style)];
        if (font == nullptr) {
          // 宋体, or the system's default face for GB2312 (宋体 too on a Chinese system).
          font = CreateFontW(-scaled(look.pixel_height), 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                             GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH, look.song_typeface ? L"宋体" : L"");
        }
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        break;
      }
      case control_kind::picture_box: {
        // Its picture comes with load_pictures.
        child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_BITMAP, x, y, w, h, parent, id,
                                instance, nullptr);
        break;
      }
      case control_kind::image_button: {
        // Drawn from the pictures load_pictures decodes.
        child = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | BS_OWNERDRAW, x, y, w, h, parent, id,
                                instance, nullptr);
        break;
      }
      case control_kind::edit_box:
        // Without ES_AUTOHSCROLL long lines wrap at the edge of the box.
        child = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                WS_CHILD | ES_MULTILINE | ES_AUTOVSCROLL, x, y, w, h, parent, id,
                                instance, nullptr);
        break;
      case control_kind::web_browser:
        // The browser control's place, outside the visible part of the window.
        child =
            CreateWindowExW(0, L"STATIC", L"", WS_CHILD, x, y, w, h, parent, id, instance, nullptr);
        break;
      case control_kind::timer:
        break;  // window timers of the main window
    }
  }
}

void main_window::show() {
  make_browser();
  RECT frame{};
  GetWindowRect(window_, &frame);
  // Centred in the work area, which leaves out the taskbar: a window 800 wide in an area from 0 to
  // 1920 starts at 560.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  SetWindowPos(window_, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(window_, SW_SHOW);
  // Paints now instead of waiting for the message loop to become idle.
  UpdateWindow(window_);
}

void main_window::refresh_caption(control c) {
  HWND child = children_[index_of(c)];
  // Before the controls exist nothing is done; make_controls fetches the caption from the model
  // later.
  if (child != nullptr && layout_of(c).kind == control_kind::label) {
    SetWindowTextW(child, caption_line(get_caption(c)).c_str());
  }
}

void main_window::refresh_visible(control c) {
  // SW_SHOWNA shows the child without activating it.
  if (HWND child = children_[index_of(c)]) ShowWindow(child, is_visible(c) ? SW_SHOWNA : SW_HIDE);
}

void main_window::start_timer(control timer, std::int32_t period_ms) {
  // The timer belongs to the window, so at least the bare window must exist; the controls may
  // still be missing. Setting a running timer again replaces its period.
  make_window();
  SetTimer(window_, timer_id(timer), static_cast<UINT>(period_ms), nullptr);
}

void main_window::stop_timer(control timer) {
  KillTimer(window_, timer_id(timer));
}

void main_window::navigate(control browser, const text& address) {
  // Before make_browser has run, the address is dropped, not kept; make_browser loads the presence
  // page itself.
  if (browser == control::超文本浏览框1 && browser_ != nullptr) browser_->navigate(wide(address));
}

void main_window::show_edit_content(control edit, const text& content) {
  HWND box = children_[index_of(edit)];
  if (box == nullptr) return;
  // Line breaks are kept, unlike in captions, because the box has several lines.
  const std::wstring shown = wide(content);
  SetWindowTextW(box, shown.c_str());
}

// The result is 0 for other controls, and also while the container is not made yet.
talmeric::HWND main_window::window_handle(control c) {
  // The browser's container: the control's own windows are inside it.
  if (c != control::超文本浏览框1) return 0;
  // Window handles are 32-bit values on every Windows.
  return static_cast<talmeric::HWND>(reinterpret_cast<std::uintptr_t>(children_[index_of(c)]));
}

LRESULT main_window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CTLCOLORSTATIC: {
      const auto child = reinterpret_cast<HWND>(lparam);
      const int id = GetDlgCtrlID(child) - 100;
      // Keeps ids that are not ours from indexing the table; GetDlgCtrlID gives 0 on failure,
      // which becomes -100 here.
      if (id >= 0 && id < static_cast<int>(control_count)) {
        const control c = all_controls()[static_cast<std::size_t>(id)];
        if (layout_of(c).kind == control_kind::label) {
          const std::uint32_t colour = look_of(layout_of(c).style).colour;
          const auto dc = reinterpret_cast<HDC>(wparam);
          // The style holds red in the high byte while a COLORREF has it in the low one: 0xFF8000
          // becomes RGB(255, 128, 0).
          SetTextColor(dc, RGB(colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF));
          SetBkColor(dc, RGB(255, 255, 255));
          // The returned brush fills the label's background; it matches the white set behind the
          // text.
          return reinterpret_cast<LRESULT>(white_);
        }
      }
      break;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      // Any owner-drawn button other than 按钮1 gets the picture in slot 1. The item's state is not
      // looked at, so a pressed button looks the same.
      const bool start = item->hwndItem == children_[index_of(control::按钮1)];
      HBITMAP bitmap = pictures_[start ? 0 : 1];
      HDC source = CreateCompatibleDC(item->hDC);
      HGDIOBJ previous = SelectObject(source, bitmap);
      BitBlt(item->hDC, 0, 0, item->rcItem.right - item->rcItem.left,
             item->rcItem.bottom - item->rcItem.top, source, 0, 0, SRCCOPY);
      // The bitmap is taken out before the context goes, since it can be selected into only one
      // context at a time.
      SelectObject(source, previous);
      DeleteDC(source);
      return TRUE;
    }
    case WM_COMMAND:
      // The handle is compared as well, so clicks on 按钮2 start nothing.
      if (HIWORD(wparam) == BN_CLICKED &&
          reinterpret_cast<HWND>(lparam) == children_[index_of(control::按钮1)]) {
        start_benchmark();
        return 0;
      }
      break;
    case WM_TIMER:
      if (wparam == timer_id(control::时钟1)) update_online_count();
      if (wparam == timer_id(control::时钟2)) refresh_presence_page();
      return 0;
    // Only ends the message loop: without DefWindowProcW the window is not destroyed here but in
    // the destructor.
    case WM_CLOSE:
      // The program ends with its window (program.cpp).
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace talmeric::win32
