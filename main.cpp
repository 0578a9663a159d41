#include <string>
#include <vector>

#include "console/console.h"

int main(int argc, char** argv) {
    return vardeko::run_console(std::vector<std::string>(argv + 1, argv + argc));
}
