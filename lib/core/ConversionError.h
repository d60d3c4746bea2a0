#pragma once

#include "core/Error.h"

namespace core {

// Thrown when a value has no form in the requested type.
class ConversionError : public Error {
public:
    using Error::Error;
};

} // namespace core
