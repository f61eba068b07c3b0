#pragma once

namespace cli {

// Routes Qt's messages: debug, info and warning lines (the libraries' diagnostic log, such as the
// PDF reader's warnings) reach standard error only when `verbose`; critical and fatal ones always
// do. The tool's own error lines do not pass through here and are never held back.
void installDiagnostics(bool verbose);

} // namespace cli
