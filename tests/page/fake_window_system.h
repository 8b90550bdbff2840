// A window tree held in memory, standing in for the window toolkit. Windows are added
// under a parent in Z order (the first added is the topmost). A document window answers
// "WM_HTML_GETOBJECT" with a token for its document, or does not answer.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace talmeric::testing {

// A document is handed over in two steps: SendMessageTimeoutA keeps a reference under a fresh
// token, and ObjectFromLresult trades that token for the object once. The tests read sent and
// class_name_reads to see what the code under test asked of the windows.
class fake_window_system final : public window_system {
 public:
  struct window {
    HWND parent = 0;
    std::string class_name;
    std::vector<HWND> children;  // topmost first
    com_object document;         // answered to "WM_HTML_GETOBJECT" when not empty
  };

  HWND add(HWND parent, std::string class_name, HWND handle = 0) {
    if (handle == 0) handle = next_handle_++;
    windows_[handle] = window{parent, std::move(class_name), {}, {}};
    // operator[] creates a missing entry, so a parent that was not added first would turn into a
    // window without a class name. Add parents before their children.
    if (parent != 0) windows_[parent].children.push_back(handle);
    return handle;
  }

  void remove(HWND handle) {
    // Walks a copy of the list, because the nested remove erases the child from this window's own
    // list while the loop runs.
    for (HWND child : std::vector<HWND>(windows_[handle].children)) remove(child);
    const HWND parent = windows_[handle].parent;
    if (parent != 0) std::erase(windows_[parent].children, handle);
    windows_.erase(handle);
  }

  void set_document(HWND handle, com_object document) {
    windows_[handle].document = std::move(document);
  }

  BOOL IsWindow(HWND handle) override { return windows_.contains(handle) ? 1 : 0; }

  // With after 0 this gives the topmost child. Passing back the previous result walks the siblings
  // until 0 comes, for the last one or for a handle that is no child of parent.
  HWND FindWindowExA(HWND parent, HWND after) override {
    auto found = windows_.find(parent);
    if (found == windows_.end()) return 0;
    const std::vector<HWND>& children = found->second.children;
    if (after == 0) return children.empty() ? 0 : children.front();
    for (std::size_t i = 0; i + 1 < children.size(); ++i) {
      if (children[i] == after) return children[i + 1];
    }
    return 0;
  }

  // Cuts the name to fit and ends it with a zero byte: "pane" into a buffer of 3 gives "pa" and
  // returns 2.
  int GetClassNameA(HWND handle, char* buffer, int size) override {
    ++class_name_reads;
    auto found = windows_.find(handle);
    if (found == windows_.end() || size <= 0) return 0;
    const std::string& name = found->second.class_name;
    const int copied = std::min<int>(static_cast<int>(name.size()), size - 1);
    std::memcpy(buffer, name.data(), static_cast<std::size_t>(copied));
    buffer[copied] = '\0';
    return copied;
  }

  LRESULT SendMessageTimeoutA(HWND handle, UINT message, WPARAM, LPARAM, UINT flags,
                              UINT timeout_ms, DWORD_PTR* result) override {
    // Recorded before the checks, so requests that get no answer appear in sent too.
    sent.push_back({handle, message, flags, timeout_ms});
    auto found = windows_.find(handle);
    if (found == windows_.end() || found->second.document.empty() ||
        message != RegisterWindowMessageA("WM_HTML_GETOBJECT")) {
      return 0;
    }
    // The counter goes up before it is used, so the first token is 1 and 0 stays free to mean no
    // answer.
    answers_[++last_answer_] = found->second.document;
    *result = static_cast<DWORD_PTR>(last_answer_);
    return 1;
  }

  HRESULT ObjectFromLresult(LRESULT answer, const IID& iid, WPARAM, com_object* object) override {
    if (!com_initialized_on_this_thread()) return CO_E_NOTINITIALIZED;
    if (iid != IID_IHTMLDocument) return E_NOINTERFACE;
    auto found = answers_.find(answer);
    if (found == answers_.end()) return E_INVALIDARG;
    *object = found->second;
    // A token works once. Erasing it also drops the reference held for the transfer, which the
    // tests that count references depend on.
    answers_.erase(found);
    return S_OK;
  }

  struct sent_message {
    HWND window;
    UINT message;
    UINT flags;
    UINT timeout_ms;
  };
  std::vector<sent_message> sent;
  int class_name_reads = 0;

 private:
  std::map<HWND, window> windows_;
  std::map<LRESULT, com_object> answers_;
  HWND next_handle_ = 100;
  LRESULT last_answer_ = 0;
};

}  // namespace talmeric::testing
