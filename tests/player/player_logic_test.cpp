/*
 * Checks the player link built around a sound address. The sound address goes into the file
 * parameter with its space, ampersand, percent sign, hash and plus escaped, so its own query stays
 * inside that parameter, and the fixed player settings follow it.
 */
#include <gtest/gtest.h>

#include "player/playback.h"

using namespace rf;

TEST(Playback, PlayerAddress)
{
    EXPECT_EQ(playerAddress("http://v", "http://h/a.mp3?x=1"),
              "http://v/ls/swf/VuriVe3Varidu.swf?file=http://h/a.mp3?x=1"
              "&autoStart=true&backColor=000000&frontColor=ffffff&songVolume=90");
    // A signed address keeps its own query inside the file parameter.
    EXPECT_EQ(playerAddress("http://v", "http://h/a b.mp3?a=1&b=2%3D#t+u"),
              "http://v/ls/swf/VuriVe3Varidu.swf?file=http://h/a%20b.mp3?a=1%26b=2%253D%23t%2Bu"
              "&autoStart=true&backColor=000000&frontColor=ffffff&songVolume=90");
    // An empty sound address still yields an empty file= followed by the same settings.
    EXPECT_EQ(playerAddress("http://v", ""), "http://v/ls/swf/VuriVe3Varidu.swf?file="
                                             "&autoStart=true&backColor=000000&frontColor=ffffff&songVolume=90");
    EXPECT_EQ(barePlayerAddress("http://v"), "http://v/ls/swf/VuriVe3Varidu.swf");
}
