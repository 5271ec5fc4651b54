/*
 * Gathers the embedded catalogue texts in one table of static storage, so the returned span stays
 * valid while the program runs.
 */
#include "vesk/app/catalogs.h"

#include "vesk_app_embedded.h"

namespace vesk_app {

namespace {

const vesk_localization::Catalog kAppCatalogs[] = {
    {"ar", catalog_ar}, {"de", catalog_de}, {"en", catalog_en},       {"fr", catalog_fr},
    {"ja", catalog_ja}, {"ko", catalog_ko}, {"zh-CN", catalog_zh_CN},
};

}  // namespace

std::span<const vesk_localization::Catalog> app_catalogs() { return kAppCatalogs; }

}  // namespace vesk_app
