#include "chartd/web/PageAssets.h"

namespace chartd {

const PageAsset* findPageAsset(std::string_view path)
{
    for (const PageAsset& asset : pageAssets()) {
        if (asset.path == path)
            return &asset;
    }
    return nullptr;
}

}  // namespace chartd
