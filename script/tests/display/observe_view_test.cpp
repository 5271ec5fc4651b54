// The observation steps end to end: the fixture's "observe" view under the
// real server, run and GTK backend, driven by the command-line client.
// Captures are checked against GDK's own decoding of the same PNG.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "vesk/process/base64.h"
#include "vesk/script/png/png_reader.h"
#include "client_support.h"

namespace {

using client_support::Outcome;
using client_support::replies;

Outcome launch_and_send(const std::vector<std::string>& steps) {
    return client_support::launch_and_send("observe", steps);
}

// The application's lines share the pipe with the client's, so one may
// start right after a reply that has not ended its line yet.
bool printed(const std::string& output, const std::string& line) {
    return output.find(line + "\n") != std::string::npos;
}

// GDK's decoding of a PNG as 8-bit B, G, R, A rows (premultiplied; the
// pixels compared here are opaque).
struct Downloaded {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::array<std::uint8_t, 3> rgb(int x, int y) const {
        const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
        return {p[2], p[1], p[0]};
    }
};

Downloaded gdk_download(const std::string& png) {
    GBytes* bytes = g_bytes_new(png.data(), png.size());
    GError* error = nullptr;
    GdkTexture* texture = gdk_texture_new_from_bytes(bytes, &error);
    g_bytes_unref(bytes);
    Downloaded out;
    if (texture == nullptr) {
        ADD_FAILURE() << (error ? error->message : "no texture");
        g_clear_error(&error);
        return out;
    }
    out.width = gdk_texture_get_width(texture);
    out.height = gdk_texture_get_height(texture);
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    gdk_texture_download(texture, out.pixels.data(), static_cast<gsize>(out.width) * 4);
    g_object_unref(texture);
    return out;
}

constexpr std::array<std::uint8_t, 3> kBox = {0x33, 0x66, 0xcc};

TEST(ObserveView, ScreenshotsAndPixelSamples) {
    const Outcome run = launch_and_send({
        R"({"op":"wait_for","id":"observe_box","timeout_secs":30})",
        R"({"op":"pause","secs":0.5})",
        R"({"op":"screenshot","name":"in"})",
        R"({"op":"screenshot","name":"out","in_process":false})",
        R"({"op":"sample_pixel","id":"observe_box","x":0.5,"y":0.5,"color":"#3366cc","tolerance":2})",
        R"({"op":"sample_pixel","id":"observe_box","x":0,"y":0,"color":"#3366cc","tolerance":2})",
        R"({"op":"assert_frame","id":"observe_box","width":120,"height":80})",
    });
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<nlohmann::json> answers = replies(run.output);
    ASSERT_EQ(answers.size(), 7u) << run.output;

    const nlohmann::json& shot = answers[2];
    ASSERT_TRUE(shot.contains("png_base64")) << shot.dump().substr(0, 200);
    const auto png = vesk_process::base64_decode(shot["png_base64"].get<std::string>());
    ASSERT_TRUE(png);
    const std::vector<std::uint8_t> bytes(png->begin(), png->end());
    auto image = vesk_script::png_open(bytes);
    ASSERT_TRUE(image) << image.error();
    // A capture of the window's content at its size (no capture scale).
    int content_width = 0;
    int content_height = 0;
    const std::size_t at = run.output.find("CONTENT ");
    ASSERT_NE(at, std::string::npos) << run.output;
    std::istringstream(run.output.substr(at + 8)) >> content_width >> content_height;
    EXPECT_EQ(static_cast<int>(image->width), content_width);
    EXPECT_EQ(static_cast<int>(image->height), content_height);
    EXPECT_TRUE(shot["capture_revision"].is_number());

    // Out of process: only the revision, the request's own id.
    const nlohmann::json& confirm = answers[3];
    EXPECT_FALSE(confirm.contains("png_base64"));
    ASSERT_TRUE(confirm.contains("capture_revision"));
    EXPECT_NE(confirm["capture_revision"], shot["capture_revision"]);

    // GDK's reading of the same capture: the box is where sample_pixel
    // looked, in the colour it accepted, and the reader agrees pixel for
    // pixel over a grid of the whole image.
    const Downloaded gdk = gdk_download(*png);
    ASSERT_EQ(gdk.width, content_width);
    int left = gdk.width, top = gdk.height, right = -1, bottom = -1;
    for (int y = 0; y < gdk.height; ++y) {
        for (int x = 0; x < gdk.width; ++x) {
            if (gdk.rgb(x, y) != kBox) continue;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    }
    ASSERT_GE(right, 0) << "no box pixels";
    EXPECT_EQ(right - left + 1, 120);
    EXPECT_EQ(bottom - top + 1, 80);
    for (auto [x, y] : {std::pair{left, top}, std::pair{left + 60, top + 40}}) {
        auto pixel = vesk_script::png_read_pixel(*image, x, y);
        ASSERT_TRUE(pixel && pixel->has_value());
        EXPECT_EQ((std::array<std::uint8_t, 3>{(*pixel)->red, (*pixel)->green, (*pixel)->blue}), kBox);
    }
    for (int y = 0; y < gdk.height; y += gdk.height / 7 + 1) {
        for (int x = 0; x < gdk.width; x += gdk.width / 9 + 1) {
            auto pixel = vesk_script::png_read_pixel(*image, x, y);
            ASSERT_TRUE(pixel && pixel->has_value()) << x << "," << y;
            EXPECT_EQ((std::array<std::uint8_t, 3>{(*pixel)->red, (*pixel)->green, (*pixel)->blue}), gdk.rgb(x, y))
                << x << "," << y;
        }
    }
}

TEST(ObserveView, NativeStateHiddenAndFocus) {
    const Outcome run = launch_and_send({
        R"({"op":"wait_for","id":"observe_scale","timeout_secs":30})",
        R"({"op":"pause","secs":0.5})",
        R"({"op":"assert_native","id":"observe_scale","number":40,"enabled":true,"visible":true})",
        R"({"op":"assert_native","id":"observe_check","checked":true})",
        R"({"op":"assert_hidden","id":"observe_hidden"})",
        R"({"op":"assert_visible","id":"observe_hidden"})",
        R"({"op":"focus","id":"observe_entry"})",
        R"({"op":"assert_focused","id":"observe_entry","focused":false})",
    });
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<nlohmann::json> answers = replies(run.output);
    ASSERT_EQ(answers.size(), 8u) << run.output;
    // The private display has no window manager, so no window becomes
    // active and GTK reports no focus: the focus step passes on its
    // tolerance and says the state went unread, and the framework still
    // knows no focused element.
    EXPECT_EQ(answers[6].value("data", nlohmann::json()), (nlohmann::json{{"unread", {"focused"}}}))
        << answers[6].dump();
}

TEST(ObserveView, RoutesDialogsAndSizeClasses) {
    const Outcome run = launch_and_send({
        R"({"op":"wait_for","id":"observe_ask","timeout_secs":30})",
        R"({"op":"navigate","route":"trip/42"})",
        R"({"op":"assert_route","route":"trip/42"})",
        R"({"op":"nav_back"})",
        R"({"op":"assert_route","route":"trip"})",
        R"({"op":"dialog_mode","mode":"scripted"})",
        R"({"op":"tap","id":"observe_ask"})",
        R"({"op":"assert_presented","title":"Leave?"})",
        R"({"op":"respond","button":1})",
        R"({"op":"pause","secs":0.3})",
        R"({"op":"dialog_mode","mode":"native"})",
        R"({"op":"tap","id":"observe_ask"})",
        R"({"op":"assert_presented","title":"Leave?"})",
        R"({"op":"pause","secs":0.5})",
        R"({"op":"respond","dismiss":true})",
        R"({"op":"assert_not_presented"})",
        R"({"op":"size_class","width":"compact"})",
        R"({"op":"pause","secs":0.3})",
        R"({"op":"size_class","width":"auto"})",
    });
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(printed(run.output, "ANSWER 1")) << run.output;
    EXPECT_TRUE(printed(run.output, "ANSWER dismissed")) << run.output;
    EXPECT_TRUE(printed(run.output, "CLASS 0 2")) << run.output;
}

}  // namespace
