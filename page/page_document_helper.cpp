#include "page/page_document_helper.h"

namespace talmeric {

page_document_helper::page_document_helper() = default;

void page_document_helper::destroy() {}

}  // namespace talmeric
