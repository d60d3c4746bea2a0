#pragma once

#include "automation/Error.h"

namespace automation {

// Thrown when a value has no form in the requested type.
class ConversionError : public Error {
public:
    using Error::Error;
};

} // namespace automation
