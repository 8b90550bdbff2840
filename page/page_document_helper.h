// Reaches the HTML document shown by the embedded browser through its windows, and
// reads DIV elements of it by late-bound access.
//
// The helper finds the browser's document window (class "Internet Explorer_Server")
// below a given window, asks it for its document with the registered message
// "WM_HTML_GETOBJECT", turns the answer into a document object with ObjectFromLresult,
// and walks the document's DIV collection by name. UI thread only.
#pragma once

#include <cstdint>

#include "platform/com.h"
#include "platform/handles.h"
#include "text/text.h"

namespace talmeric {

class page_document_helper {
 public:
  // Initialises COM on the calling thread (the result is not looked at); no document,
  // attached window 0.
  page_document_helper();
  virtual ~page_document_helper() = default;

  // Clears the document, then undoes the construction's COM initialisation. The owner
  // then deletes the object.
  virtual void destroy();
  // A new helper (constructed, so it has its own COM initialisation) with the same
  // attached window and another reference to the same document. The caller destroys
  // and deletes it.
  virtual page_document_helper* copy();
  // Ignored when window is not a window. Otherwise attaches it and fetches its
  // document; true when a document is held afterwards (also one held from before, when
  // this fetch stopped before asking the browser).
  virtual bool attach_to_window(HWND window);
  // The first descendant of parent of class "Internet Explorer_Server", depth first in
  // pre-order, children in Z order; 0 when there is none. Pending window messages run
  // between siblings.
  virtual HWND find_browser_server_window(HWND parent);
  // Asks the document window of window (window itself when it is one) for its document
  // and stores it in target. True when the conversion succeeded. Without a document
  // window target is left as it was; otherwise it is replaced, by nothing on failure.
  virtual bool fetch_document(HWND window, com_object& target);
  // The first DIV whose className, id or title equals identifier (after skipping
  // skip_count such matches), or else the DIV at position number(identifier), counting
  // on from position. position ends at the element returned, or -1 with an empty result.
  virtual com_object find_div_element(const text& identifier, std::int32_t skip_count,
                                      std::int32_t& position);
  // The inner HTML of find_div_element(identifier, skip_count) from position 0; the
  // empty text when there is no such DIV.
  virtual text read_div_inner_html(const text& identifier, std::int32_t skip_count);

  // The document obtained by the last fetch that reached the conversion; empty until one
  // succeeds.
  com_object document;
  // The window given to the last accepted attach_to_window; 0 after construction.
  HWND attached_window = 0;
};

}  // namespace talmeric
