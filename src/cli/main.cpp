// Entry point: the command line goes to the library, which returns the status.
#include <iostream>

#include "cli/tolvane.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return tolvane::run(std::vector<std::string>(argv + (argc > 0), argv + argc), std::cout, std::cerr, 1);
}
