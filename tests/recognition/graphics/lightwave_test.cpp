// The LightWave driver: a scene (text) and an object (IFF), the identity it takes for each,
// and an analysis without a recognised file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/graphics/lightwave.h"
#include "../samples.h"

namespace {

TEST(LWSDriver, Identity) {
  TLWSDriver d;
  EXPECT_EQ(d.Info.Name, "LWS0 Driver");
  EXPECT_EQ(d.Info.ShortName, "LightWave");
  EXPECT_EQ(d.Info.ExtensionList, "LWS;LWO");
  EXPECT_EQ(d.Info.MaxSize, 1048576);
  EXPECT_EQ(d.Info.ImageIndex, 88);
}

TEST(LWSDriver, SceneAndObject) {
  std::vector<uint8_t> scene = Sample("lws-scene.lws");
  const int64_t sceneSize = static_cast<int64_t>(scene.size());
  scene.push_back(0);
  scene.resize(scene.size() + 100, 'x');
  TDriverRun<TLWSDriver> s(scene);
  ASSERT_TRUE(s.Identify());
  EXPECT_EQ(s.Driver.Info.ShortName, "LightWave Scene");
  EXPECT_EQ(s.Driver.Info.Extension, "lws");
  ASSERT_TRUE(s.Analyse());
  EXPECT_EQ(s.Driver.FoundSize, sceneSize);
  EXPECT_EQ(s.Driver.Kind, 0);
  EXPECT_FALSE(s.Analyse());  // Kind was reset

  std::vector<uint8_t> object = Sample("lwo-cube.lwo");
  const int64_t objectSize = static_cast<int64_t>(object.size());
  object.resize(object.size() + 100, 0);
  s.S = TMemoryStream(object);
  ASSERT_TRUE(s.Identify());
  EXPECT_EQ(s.Driver.Info.ShortName, "LightWave Object");
  EXPECT_EQ(s.Driver.Info.Description, "Lightwave object");
  EXPECT_EQ(s.Driver.Info.Extension, "lwo");
  ASSERT_TRUE(s.Analyse());
  EXPECT_EQ(s.Driver.FoundSize, objectSize);
  EXPECT_EQ(s.Detail("Filesize"), std::to_string(objectSize));
}

TEST(LWSDriver, SceneTextBytes) {
  // 1,000 text bytes with a tab among them, then a byte outside the text set.
  std::string text = "LWSC\r\n3\r\n";
  while (text.size() < 1000) text += "Key\t0 1 2\r\n";
  text.resize(1000);
  std::vector<uint8_t> b(text.begin(), text.end());
  b.push_back(0xC8);
  b.resize(4000, 'a');
  TDriverRun<TLWSDriver> r(b);
  ASSERT_TRUE(r.Identify());
  ASSERT_TRUE(r.Analyse());
  EXPECT_EQ(r.Driver.FoundSize, 1000);

  // Text up to the end of the stream.
  TDriverRun<TLWSDriver> all(std::vector<uint8_t>(text.begin(), text.end()));
  ASSERT_TRUE(all.Identify());
  ASSERT_TRUE(all.Analyse());
  EXPECT_EQ(all.Driver.FoundSize, 1000);
}

}  // namespace
