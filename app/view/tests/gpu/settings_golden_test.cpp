// The settings screen drawn headless on the GPU by app-probe and compared with a reviewed
// picture, within 2/255 on 99.9 % of pixels: hosting on with a pairing ticket shown and two
// devices, web access running with its code, in a window tall enough for the whole page.
// QUARN_UPDATE_GOLDENS=1 rewrites it.

#include <gtest/gtest.h>

#include "app/view/tests/gpu/probe_golden.hpp"

namespace settings_golden {

TEST(SettingsGolden, HostingWithATicketAndWebAccess) {
    kestrin_desktop::view::testing::expect_golden(
        "settings_sharing",
        {R"({"fixture":"lived-in","now":1773144000000})", R"({"key":"cmd+,"})",
         R"({"settings":{"host":{"enabled":true,"running":true,"endpoint_id":null,"devices":[)"
         R"({"id":"d1","name":"Ana’s phone","added_at":1773000000000,"connected":true,"last_sync":1773143940000},)"
         R"({"id":"d2","name":"Old tablet","added_at":1772000000000,"connected":false,"last_sync":1772960000000}],)"
         R"("error":null},"ticket":"zvtkt1qfy3wzb5lxa7hkj2d0u9m4ptrcg8e6nsv3bawk0xq9yzl2hdm5fjr7uc4pt8sg6ne3v",)"
         R"("web":{"enabled":true,"running":true,"bind":"0.0.0.0","port":8787,)"
         R"("token":"kstQ4M2ZJ7T3R5XK8WPA6C9YD2FH3NG4BVLE",)"
         R"("urls":["http://192.168.1.20:8787","http://kestrin.tail5e.ts.net:8787"],)"
         R"("link":"http://192.168.1.20:8787/#token=kstQ4M2ZJ7T3R5XK8WPA6C9YD2FH3NG4BVLE","error":null}}})"},
        1040, 1400);
}

} // namespace settings_golden
