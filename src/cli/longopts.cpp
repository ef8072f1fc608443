// Long options.
#include "cli/longopts.h"

#include "base/failure.h"

namespace tolvane {

namespace {

failure refuse(const std::string& message) { return failure(STATUS_BAD_OPTION, "tolvane: " + message + "\n"); }

// A file-valued option: --NAME=FILE.
void fileValue(const std::string& arg, const std::string& option, std::string& value, bool& given) {
    const std::string form = option + "=FILE";
    if (arg == option)
        throw refuse("option " + option + " takes its file behind '=', as in " + form +
                     " (a separate argument would be taken as the output file)");
    const std::string v = arg.substr(option.size() + 1);
    if (v.empty()) throw refuse("option " + option + "= names no file; write " + form);
    value = v;
    given = true;
}

}  // namespace

void readLongOptions(const std::vector<std::string>& args, options& opt) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!isLongOption(arg)) continue;
        const std::string name = arg.substr(0, arg.find('='));
        if (name == "--ctl") {
            fileValue(arg, name, opt.ctlFile, opt.hasCtl);
        } else if (name == "--write-ctl") {
            fileValue(arg, name, opt.writeCtlFile, opt.hasWriteCtl);
        } else if (name == "--xref") {
            if (arg != name) throw refuse("option --xref takes no value; write --xref");
            opt.xref = true;
        }
    }
}

}  // namespace tolvane
