#include "untGlobClient.h"

TCurrentUser CurrentUser;
