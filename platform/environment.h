// The process environment, read the way the program expects it.
#pragma once

#include "text/text.h"

namespace talmeric {

// The value of the environment variable of that name, the name matched regardless of
// ASCII case (an exact match wins). Absent or empty -> empty text.
text environment_value(const text& name);

// Called once at start-up: where no variable NUMBER_OF_PROCESSORS exists (in any case),
// defines it as the number of logical processors this process may use. A value the
// user set stays as it is, whatever it is.
void ensure_number_of_processors();

}  // namespace talmeric
