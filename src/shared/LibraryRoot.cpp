#include "shared/LibraryRoot.h"

namespace LibraryRoot {

namespace {
Maker &installed()
{
    static Maker maker;
    return maker;
}
} // namespace

void setMaker(Maker maker)
{
    installed() = std::move(maker);
}

bool replaceWindowRoot()
{
    const Maker maker = installed(); // a copy: the maker may install another
    if (!maker)
        return false;
    maker();
    return true;
}

} // namespace LibraryRoot
