#include "untGlobClient.h"

namespace melnor {

TCurrentUser CurrentUser;

} // namespace melnor
