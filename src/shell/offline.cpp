#include "shell/offline.hpp"

#include <array>
#include <string_view>

namespace tovalin::shell {

namespace {

// WebKit's names for them. LinkPreconnect also covers the connection made ahead of a navigation.
constexpr std::array<std::string_view, 4> kNetworkFeatures{"LinkPreconnect", "LinkPreconnectEarlyHints",
                                                           "LinkDNSPrefetch", "LinkPrefetch"};

}  // namespace

void keep_offline(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        for (const std::string_view name : kNetworkFeatures)
            if (name == webkit_feature_get_identifier(feature)) webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

}  // namespace tovalin::shell
