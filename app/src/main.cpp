#include "kerbwise/page_assets.hpp"
#include "kerbwise/startup.hpp"

int main(int argc, char** argv) {
    kerbwise::run(std::vector<std::string>(argv, argv + argc), kerbwise::page_assets());
}
