// Reaches the HTML document shown by the embedded browser through its windows, and
// reads DIV elements of it by late-bound access.
#pragma once

namespace talmeric {

class page_document_helper {
 public:
  page_document_helper();
  virtual ~page_document_helper() = default;

  // Clears the document held, then undoes the construction's COM initialisation.
  virtual void destroy();
};

}  // namespace talmeric
