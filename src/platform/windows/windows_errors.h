#pragma once

// The one mapping of Windows error codes to errno values, so that a
// Status tells an error the same way on every system.

namespace quelvaric::platform {

int errnoFromWindowsError(unsigned long error);

}  // namespace quelvaric::platform
