/*
 * Embeds the system's WebBrowser control in a window through OLE and answers the control's
 * callbacks so that a page shows nothing of its own. One reference-counted object plays the host
 * roles: browser_host keeps the reference it was created with, and the control takes further ones
 * while it is sited. embed() creates, sites and activates the control, navigate() starts a load,
 * and close() undoes embed(). close() has to come before the owner's Release, because site and
 * control hold each other and the site's destructor frees nothing.
 */
#include "win32/browser_host.h"

#include "platform/win32/system_headers.h"
// system_headers.h first: the OLE headers need its types.
#include <exdisp.h>
#include <mshtmhst.h>
#include <ole2.h>
#include <oleauto.h>

namespace talmeric::win32 {

// The control's container, all in one object: its client site, its in-place site and
// frame, and the document host that keeps every page dialog and menu away.
class browser_site final : public IOleClientSite,
                           public IOleInPlaceSite,
                           public IOleInPlaceFrame,
                           public IDocHostUIHandler,
                           public IDocHostShowUI {
 public:
  explicit browser_site(::HWND container) : container_(container) {}

  // Creates, embeds and activates the control; false (and nothing held) on failure.
  bool embed() {
    // IOleObject is asked for first because siting and activation go through it; the browser
    // interface is fetched later from the same control.
    if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                reinterpret_cast<void**>(&object_))) ||
        object_ == nullptr) {
      return false;
    }
    // The control gets the container's client area as it is at this moment; nothing here resizes
    // it later.
    RECT area{};
    GetClientRect(container_, &area);
    // The order matters and the chain stops at the first failure. The client site must be set
    // before the activation, because DoVerb calls back into this object, for GetWindow and
    // GetWindowContext among others, before it returns.
    if (FAILED(object_->SetClientSite(this)) || FAILED(OleSetContainedObject(object_, TRUE)) ||
        FAILED(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, container_, &area)) ||
        FAILED(object_->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser_))) ||
        browser_ == nullptr) {
      // Works from any half-finished state, since close() tests each pointer. It also takes the
      // control's references to this site away, so that the caller's Release can be the last one.
      close();
      return false;
    }
    // Silent: no dialog of any kind, script errors and leave-page prompts included.
    browser_->put_Silent(VARIANT_TRUE);
    // Something dragged onto the control must not make it navigate away.
    browser_->put_RegisterAsDropTarget(VARIANT_FALSE);
    return true;
  }

  // The result only tells whether the load was started; Navigate does not wait for the page.
  HRESULT navigate(const std::wstring& address) {
    if (browser_ == nullptr) return E_FAIL;
    // Automation takes its strings as BSTR, allocated by SysAllocString's family; a plain wide
    // pointer would lack the length prefix.
    BSTR url = SysAllocStringLen(address.data(), static_cast<UINT>(address.size()));
    if (url == nullptr) return E_OUTOFMEMORY;
    // A fresh load every time, from the network, kept out of the history.
    VARIANT flags;
    VariantInit(&flags);
    flags.vt = VT_I4;
    flags.lVal = navNoHistory | navNoReadFromCache | navNoWriteToCache;
    // One VT_EMPTY value serves for the target frame, the post data and the headers: the control's
    // own frame and a plain GET without extra headers.
    VARIANT empty;
    VariantInit(&empty);
    const HRESULT result = browser_->Navigate(url, &flags, &empty, &empty, &empty);
    // The caller keeps ownership of an input BSTR, so it is freed whether or not Navigate
    // succeeded.
    SysFreeString(url);
    return result;
  }

  // Takes the control down: it lets go of this site, which then goes with its last
  // reference.
  void close() {
    // The load is stopped before the control is closed. Both pointers are cleared after their
    // release, so a second close() finds nothing to do.
    if (browser_ != nullptr) {
      browser_->Stop();
      browser_->Release();
      browser_ = nullptr;
    }
    if (object_ != nullptr) {
      // OLECLOSE_NOSAVE closes without asking for a save. The control may still call this site
      // meanwhile, so the caller must hold a reference until close() returns.
      object_->Close(OLECLOSE_NOSAVE);
      // Makes the control drop its references to this site; without it the two would keep each
      // other alive.
      object_->SetClientSite(nullptr);
      object_->Release();
      object_ = nullptr;
    }
  }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // Every cast picks the base whose method table the caller expects. IUnknown is reachable
    // through several bases, and COM wants the same pointer for it each time, so it goes through
    // IOleClientSite.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite)) {
      *out = static_cast<IOleInPlaceSite*>(this);
    } else if (IsEqualIID(iid, IID_IOleInPlaceUIWindow) || IsEqualIID(iid, IID_IOleInPlaceFrame)) {
      *out = static_cast<IOleInPlaceFrame*>(this);
    } else if (IsEqualIID(iid, __uuidof(IDocHostUIHandler))) {
      *out = static_cast<IDocHostUIHandler*>(this);
    } else if (IsEqualIID(iid, __uuidof(IDocHostShowUI))) {
      *out = static_cast<IDocHostShowUI*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    // The pointer handed out carries a reference that the caller has to release.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  // The count left is kept in a local, because members must not be read after delete this. The
  // counter is a plain long, so all references have to be handled on the one UI thread.
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = --references_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IOleClientSite
  HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
    if (moniker != nullptr) *moniker = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
    if (container != nullptr) *container = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(WINBOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow (the site's and the frame's)
  HRESULT STDMETHODCALLTYPE GetWindow(::HWND* window) override {
    // The control makes its own window as a child of this one. This one override answers for both
    // the site and the frame.
    if (window == nullptr) return E_POINTER;
    *window = container_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(WINBOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame,
                                             IOleInPlaceUIWindow** document, LPRECT position,
                                             LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    if (frame == nullptr || document == nullptr || position == nullptr || clip == nullptr ||
        info == nullptr) {
      return E_POINTER;
    }
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The frame pointer is an out parameter and so needs its own reference, as in QueryInterface.
    AddRef();
    *document = nullptr;
    // Position and clip are both the whole client area, so nothing of the control is cut off. The
    // null document above says that the frame is also the document window.
    GetClientRect(container_, position);
    *clip = *position;
    info->fMDIApp = FALSE;
    // The frame is the top-level window above the container, not the container itself.
    info->hwndFrame = GetAncestor(container_, GA_ROOT);
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(WINBOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow and IOleInPlaceFrame: no menus, toolbars or status line.
  HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  // Refusing the space keeps the control from placing toolbars in the frame.
  HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override {
    return INPLACE_E_NOTOOLSPACE;
  }
  HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, ::HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnableModeless(WINBOOL) override { return S_OK; }
  // S_FALSE means that the frame did not use the key. The overload with a GUID below is the
  // document host's and lets the control process the key itself.
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

  // IDocHostUIHandler: no context menu, no borders or scroll bars, nothing for scripts.
  HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override {
    // S_OK claims that the host has shown a menu of its own, so the control shows none; S_FALSE
    // would bring up the default one.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO* info) override {
    if (info == nullptr) return E_POINTER;
    info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_DIALOG |
                    DOCHOSTUIFLAG_DISABLE_HELP_MENU;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*,
                                   IOleInPlaceFrame*, IOleInPlaceUIWindow*) override {
    // S_OK again stands for the host's own interface being shown, which keeps the control's menus
    // and toolbars away.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE HideUI() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE UpdateUI() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDocWindowActivate(WINBOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(WINBOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, WINBOOL) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, const GUID*, DWORD) override {
    return S_FALSE;
  }
  // No key of our own: the control uses its usual registry settings.
  HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR* key, DWORD) override {
    if (key != nullptr) *key = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget*, IDropTarget** target) override {
    if (target != nullptr) *target = nullptr;
    return E_NOTIMPL;
  }
  // Scripts find no host object behind window.external.
  HRESULT STDMETHODCALLTYPE GetExternal(IDispatch** external) override {
    if (external != nullptr) *external = nullptr;
    return S_FALSE;
  }
  // S_FALSE with a null result leaves the address as it is.
  HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override {
    if (out != nullptr) *out = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject*, IDataObject** out) override {
    if (out != nullptr) *out = nullptr;
    return S_FALSE;
  }

  // IDocHostShowUI: every message box and help window of a page is answered unseen.
  HRESULT STDMETHODCALLTYPE ShowMessage(::HWND, LPOLESTR, LPOLESTR, DWORD type, LPOLESTR, DWORD,
                                        LRESULT* result) override {
    // As a user who is not there: an alert dismissed, a question answered Cancel. (Leaving
    // the page is not asked here: a silent control leaves without asking.)
    if (result != nullptr) *result = (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
    // S_OK suppresses the control's own box. Type 0x30, a warning with only OK, masks to 0 and
    // gives IDOK; type 0x21, a question with OK and Cancel, masks to 1 and gives IDCANCEL.
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ShowHelp(::HWND, LPOLESTR, UINT, DWORD, POINT, IDispatch*) override {
    return S_OK;
  }

 private:
  // Private, so that only Release can destroy the object; it can be neither a local variable nor
  // deleted from outside.
  ~browser_site() = default;

  ::HWND container_;
  // Starts at 1 for the creator, which gives that reference back with Release.
  long references_ = 1;
  IOleObject* object_ = nullptr;
  IWebBrowser2* browser_ = nullptr;
};

// site_ is set only after a complete embed(), so a non-null site_ means a working control. On
// failure the Release below deletes the site.
browser_host::browser_host(::HWND container) {
  auto* site = new browser_site(container);
  if (site->embed()) {
    site_ = site;
  } else {
    site->Release();
  }
}

// Our reference keeps the site alive through the callbacks that close() can cause; only then is it
// given up.
browser_host::~browser_host() {
  if (site_ == nullptr) return;
  site_->close();
  site_->Release();
}

HRESULT browser_host::navigate(const std::wstring& address) {
  return site_ != nullptr ? site_->navigate(address) : E_FAIL;
}

}  // namespace talmeric::win32
