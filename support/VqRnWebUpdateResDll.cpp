#include "support/VqRnWebUpdateResDll.h"

#include "support/VqErrore.h"

namespace support {

std::shared_ptr<VqRnWebUpdateResDll> gobjResDll;

std::string VqRnWebUpdateResDll::LoadDllString(int32_t Index, int32_t* /*length*/) const {
    if (Index >= 0) {
        if (auto text = platform::ResourceFile::OwnExecutable().String(uint32_t(Index))) {
            return *text;
        }
    }
    return "Manca la risora: " + std::to_string(Index) + " " + TitoloApplicazione();
}

}  // namespace support
