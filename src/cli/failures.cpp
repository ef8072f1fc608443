// The end of a command on what its work threw (see failures.h).
#include "cli/failures.h"

#include <new>
#include <ostream>

#include "base/failure.h"

namespace tolvane {

int failureStatus(const std::string& tool, std::ostream& err, std::ostream* listing) {
    try {
        throw;
    } catch (const failure& f) {
        std::string m = f.what();
        if (m.rfind("tolvane: ", 0) == 0) m = tool + ": " + m.substr(9);
        std::ostream& to = f.toListing && listing ? *listing : err;
        to << m;
        to.flush();
        return f.status;
    } catch (const std::bad_alloc&) {
        err << tool << ": out of memory\n";
        return STATUS_NO_MEMORY;
    } catch (const std::exception& e) {
        // Nothing leaves a command as an exception: whatever the library or
        // the system throws ends in a message and a status of its own.
        err << tool << ": " << e.what() << "\n";
        return STATUS_UNEXPECTED;
    }
}

}  // namespace tolvane
