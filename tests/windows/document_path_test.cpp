// The document path on Windows, through the system's own calls: the page-document helper
// finds a window of class "Internet Explorer_Server" with FindWindowExA and GetClassNameA,
// asks it for its document with the registered message "WM_HTML_GETOBJECT" through
// SendMessageTimeoutA, and reads DIVs through the real IDispatch (GetIDsOfNames, Invoke,
// VARIANTs). Wine here has no HTML engine, so the document is a COM object of our own that
// answers the late-bound calls as the browser's document does, handed over where
// ObjectFromLresult turns the window's answer into the document; the rest of the path is
// the system's.
#include <gtest/gtest.h>

#include "platform/win32/system_headers.h"
// system_headers.h first: the COM headers need its types.
#include <oleauto.h>

#include <atomic>
#include <string>
#include <vector>

#include "page/page_document_helper.h"
#include "platform/win32/dispatch_object.h"
#include "platform/win32/window_system.h"
#include "text/gbk_literal.h"

namespace {

struct page_div {
  std::wstring class_name, id, title, inner_html;
};

// One node of the document: the document, its body, a collection, or an element.
class node final : public IDispatch {
 public:
  enum class kind { document, body, collection, element };
  node(kind k, const std::vector<page_div>* divs, std::size_t index = 0)
      : kind_(k), divs_(divs), index_(index) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // Late-bound only: every interface a caller asks for is answered by IDispatch.
    *out = static_cast<IDispatch*>(this);
    AddRef();
    (void)riid;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    static const wchar_t* const known[] = {L"body",      L"all", L"tags",  L"length",   L"item",
                                           L"className", L"id",  L"title", L"innerHTML"};
    if (count != 1) return DISP_E_UNKNOWNNAME;
    for (DISPID i = 0; i < 9; ++i) {
      if (std::wstring(names[0]) == known[i]) {
        ids[0] = i + 1;
        return S_OK;
      }
    }
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters,
                                   VARIANT* result, EXCEPINFO*, UINT*) override {
    VariantInit(result);
    const auto object = [result](node* value) {
      result->vt = VT_DISPATCH;
      result->pdispVal = value;
      return S_OK;
    };
    const auto string = [result](const std::wstring& value) {
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
      return S_OK;
    };
    switch (id) {
      case 1:  // body
        if (kind_ == kind::document) return object(new node(kind::body, divs_));
        break;
      case 2:  // all
        if (kind_ == kind::body) return object(new node(kind::collection, divs_));
        break;
      case 3:  // tags("div")
        if (kind_ == kind::collection && parameters->cArgs == 1)
          return object(new node(kind::collection, divs_));
        break;
      case 4:  // length
        if (kind_ == kind::collection) {
          result->vt = VT_I4;
          result->lVal = static_cast<LONG>(divs_->size());
          return S_OK;
        }
        break;
      case 5: {  // item(index)
        if (kind_ != kind::collection || parameters->cArgs != 1) break;
        VARIANT index;
        VariantInit(&index);
        if (FAILED(VariantChangeType(&index, &parameters->rgvarg[0], 0, VT_I4)))
          return DISP_E_TYPEMISMATCH;
        if (index.lVal < 0 || static_cast<std::size_t>(index.lVal) >= divs_->size()) {
          result->vt = VT_NULL;
          return S_OK;
        }
        return object(new node(kind::element, divs_, static_cast<std::size_t>(index.lVal)));
      }
      case 6:
        if (kind_ == kind::element) return string((*divs_)[index_].class_name);
        break;
      case 7:
        if (kind_ == kind::element) return string((*divs_)[index_].id);
        break;
      case 8:
        if (kind_ == kind::element) return string((*divs_)[index_].title);
        break;
      case 9:
        if (kind_ == kind::element) return string((*divs_)[index_].inner_html);
        break;
      default:
        break;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  std::atomic<ULONG> references_{1};
  kind kind_;
  const std::vector<page_div>* divs_;
  std::size_t index_;
};

std::vector<page_div> page_divs;
UINT html_message = 0;
// What the document window answers: a token that only the object seam below knows.
constexpr LRESULT document_token = 0x5A17;
int document_requests = 0;

LRESULT CALLBACK server_procedure(::HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == html_message && html_message != 0) {
    ++document_requests;
    return document_token;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

namespace talmeric {
namespace {

// The system's window calls, with our document served where ObjectFromLresult turns the
// window's answer into an object: as an IDispatch, wrapped as the backend wraps the real
// one.
class document_seam final : public win32_window_system {
 public:
  HRESULT ObjectFromLresult(LRESULT answer, const IID& iid, WPARAM wparam,
                            com_object* object) override {
    if (answer != document_token)
      return win32_window_system::ObjectFromLresult(answer, iid, wparam, object);
    node* document = new node(node::kind::document, &page_divs);
    *object = wrap_dispatch(document);
    document->Release();
    return S_OK;
  }
};

::HWND make_window(const char* kind, DWORD style, int width, int height, ::HWND parent) {
  return CreateWindowExA(0, kind, "", style, 0, 0, width, height, parent, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

class Win32Document : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    install_window_system(&seam_);
    document_requests = 0;
    html_message = RegisterWindowMessageA("WM_HTML_GETOBJECT");
    WNDCLASSA server{};
    server.lpfnWndProc = server_procedure;
    server.hInstance = GetModuleHandleA(nullptr);
    server.lpszClassName = "Internet Explorer_Server";
    RegisterClassA(&server);
    WNDCLASSA plain{};
    plain.lpfnWndProc = DefWindowProcA;
    plain.hInstance = GetModuleHandleA(nullptr);
    plain.lpszClassName = "TalmericTestHost";
    RegisterClassA(&plain);
    // host > shell > (a sibling without a document, then) the document window, as the
    // browser control nests them.
    host_ = make_window("TalmericTestHost", WS_POPUP, 300, 300, nullptr);
    ::HWND shell = make_window("TalmericTestHost", WS_CHILD, 200, 200, host_);
    make_window("TalmericTestHost", WS_CHILD, 10, 10, shell);
    make_window("Internet Explorer_Server", WS_CHILD, 200, 200, shell);
  }
  void TearDown() override {
    DestroyWindow(host_);
    install_window_system(nullptr);
    CoUninitialize();
  }
  document_seam seam_;
  ::HWND host_ = nullptr;
};

TEST_F(Win32Document, TheCountIsReadThroughTheSystemsCalls) {
  const std::wstring count = L"在线:<LABEL style=\"COLOR: yellow\" id=zxrsts>17</LABEL>人&nbsp;";
  page_divs = {{L"a", L"", L"", L"first"}, {L"", L"25", L"", count}, {L"", L"", L"", L"third"}};
  page_document_helper helper;
  ASSERT_TRUE(helper.attach_to_window(from_system_window(host_)));
  EXPECT_EQ(helper.read_div_inner_html(text("25"), 0),
            "在线:<LABEL style=\"COLOR: yellow\" id=zxrsts>17</LABEL>人&nbsp;"_gbk);
  // A DIV named by its class; without a DIV so named, the DIV at that place (from 1).
  EXPECT_EQ(helper.read_div_inner_html(text("a"), 0), text("first"));
  EXPECT_EQ(helper.read_div_inner_html(text("3"), 0), text("third"));
  page_divs.assign(3, page_div{L"", L"", L"", L"x"});
  EXPECT_EQ(helper.read_div_inner_html(text("25"), 0), text());
  EXPECT_GT(document_requests, 0) << "the document window was never asked";
  helper.destroy();
}

TEST_F(Win32Document, AWindowWithoutADocumentWindowHoldsNoDocument) {
  page_document_helper helper;
  ::HWND lone = make_window("TalmericTestHost", WS_CHILD, 1, 1, host_);
  EXPECT_FALSE(helper.attach_to_window(from_system_window(lone)));
  EXPECT_EQ(helper.read_div_inner_html(text("25"), 0), text());
  helper.destroy();
}

}  // namespace
}  // namespace talmeric
