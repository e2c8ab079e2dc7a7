// The art demo scene, built in code so a screenshot shows every kind of drawing the front end
// does: four languages, drawn sprites with the animator's poses, bars, a button, buff icons,
// a radial cooldown, damage numbers and a portrait filmed into a render texture.
#include <cstdio>
#include <memory>
#include <string>

#include "app/window_main.h"
#include "engine/animator.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/sprite.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"
#include "ui/string_function.h"

namespace app {

namespace detail_screenshot_demo {

using engine::Color;
using engine::GameObject;
using engine::Vector2;

// Unpacks 0xRRGGBB one byte per channel and scales each to 0..1, with alpha passed apart. 0x1b1d24
// gives 27, 29 and 36 out of 255, about 0.106, 0.114 and 0.141.
Color Hex(unsigned rgb, float a = 1) {
  return {((rgb >> 16) & 255) / 255.f, ((rgb >> 8) & 255) / 255.f, (rgb & 255) / 255.f, a};
}

// Both anchors share one point, so sizeDelta is the full size and pos is the offset of the pivot
// from that point. With the default centre pivot, a box hung from a top edge needs a negative y of
// at least half its height to stay inside.
engine::RectTransform* Rect(GameObject* g, Vector2 anchor, Vector2 size, Vector2 pos, Vector2 pivot = {0.5f, 0.5f}) {
  auto* rt = g->AddComponent<engine::RectTransform>();
  rt->anchorMin = rt->anchorMax = anchor;
  rt->pivot = pivot;
  rt->sizeDelta = size;
  rt->anchoredPosition = pos;
  return rt;
}

// Anchors in opposite corners with a zero sizeDelta make the rect exactly as large as its parent.
engine::RectTransform* Fill(GameObject* g) {
  auto* rt = g->AddComponent<engine::RectTransform>();
  rt->anchorMin = {0, 0};
  rt->anchorMax = {1, 1};
  rt->sizeDelta = {0, 0};
  return rt;
}

// Returns the text so that a caller can chain an outline colour onto it. Raycasts are turned off
// because labels are laid over other elements, such as the buff button, and must not catch the
// pointer in their place.
engine::Text* Label(engine::Transform* parent, const std::string& name, const std::string& text, int size,
                    Vector2 anchor, Vector2 box, Vector2 pos, Color color, engine::TextAnchor align) {
  GameObject* g = GameObject::Create(name, parent);
  Rect(g, anchor, box, pos);
  auto* t = g->AddComponent<engine::Text>();
  t->text = text;
  t->fontSize = size;
  t->color = color;
  t->alignment = align;
  t->raycastTarget = false;
  return t;
}

// Returns the image so that bars and the cooldown can be turned into filled images afterwards. An
// empty sprite name skips the load and leaves a plain image in the given colour.
engine::Image* Picture(engine::Transform* parent, const std::string& name, const std::string& sprite, Vector2 anchor,
                       Vector2 box, Vector2 pos, Color color = Color::white()) {
  GameObject* g = GameObject::Create(name, parent);
  Rect(g, anchor, box, pos);
  auto* img = g->AddComponent<engine::Image>();
  if (!sprite.empty()) img->sprite = engine::Resources::LoadSprite(sprite);
  img->color = color;
  return img;
}

// Builds a root object at z = 0, ahead of the camera at z = -10. The one state added here is the
// pose the actor is meant to show. Sorting order 10 draws it over the background, which uses -100.
engine::SpriteRenderer* Actor(const std::string& name, const std::string& sprite, float x, float y, float size,
                              const char* state, float stateLength, bool flip = false) {
  GameObject* g = GameObject::Create(name);
  g->transform()->localPosition = {x, y, 0};
  auto* sr = g->AddComponent<engine::SpriteRenderer>();
  sr->sprite = engine::Resources::LoadSprite(sprite);
  sr->size = {size, size};
  sr->flipX = flip;
  sr->sortingOrder = 10;
  auto* anim = g->AddComponent<engine::Animator>();
  anim->AddState(state, stateLength);
  return sr;
}

}  // namespace detail_screenshot_demo

// Builds the world first, then the portrait camera and its texture, then the UI that shows that
// texture. Within the UI the creation order is the layering: a bar's back comes before its fill,
// and the fill before its text, so calls must not be reordered freely.
bool BuildArtDemoScene() {
  using namespace detail_screenshot_demo;
  using engine::TextAnchor;

  // World: the battlefield with its three lanes, monsters walking in from the left.
  GameObject* camObj = GameObject::Create("Main Camera");
  camObj->tag = "MainCamera";
  camObj->transform()->localPosition = {0, 0, -10};
  auto* cam = camObj->AddComponent<engine::Camera>();
  cam->orthographicSize = 5;
  cam->backgroundColor = Hex(0x1b1d24);
  // Draws every layer except 8, which is kept for the boss that the portrait camera films.
  cam->cullingMask = ~(1 << 8);

  GameObject* bg = GameObject::Create("Battlefield");
  auto* bgs = bg->AddComponent<engine::SpriteRenderer>();
  bgs->sprite = engine::Resources::LoadSprite("Image/Battle/Background");
  // Fills the view: an orthographic size of 5 is half the height, so the view is 10 units tall
  // and, at 16:9, 10 * 16 / 9 = 17.78 wide.
  bgs->size = {17.78f, 10.f};
  bgs->sortingOrder = -100;

  const float lanes[3] = {2.f, 0.f, -2.f};  // lane centres in world units, as in the battle
  Actor("Slime", "Image/Enemy/Enemy_1", -6.5f, lanes[0], 1.4f, "walk", 0.8f);
  Actor("Goblin", "Image/Enemy/Enemy_3", -3.5f, lanes[1], 1.5f, "attack", 0.5f);
  Actor("Bat", "Image/Enemy/Enemy_5", -1.0f, lanes[2], 1.3f, "hit", 0.4f);
  Actor("Skeleton", "Image/Enemy/Enemy_6", -5.0f, lanes[2], 1.5f, "die", 1.0f);
  Actor("Wolf", "Image/Enemy/Enemy_9", 1.5f, lanes[0], 1.6f, "idle", 1.2f);
  Actor("Hero", "Image/Player/player_1", 6.6f, lanes[1], 1.8f, "idle", 1.0f);
  // The final true mirrors the arrow's picture; the fireball below keeps the direction it was
  // drawn in.
  Actor("Arrow", "Image/Shot/Shot_1001", 4.5f, lanes[1], 0.9f, "idle", 0.6f, true);
  Actor("Fireball", "Image/Shot/Shot_3001", 2.8f, lanes[2], 1.0f, "idle", 0.6f);

  // A portrait: a second camera films the boss (layer 8) into a texture the UI shows.
  auto portrait = std::make_shared<engine::RenderTexture>();
  portrait->name = "RenderTexture/Demo/Boss";
  portrait->width = portrait->height = 256;
  portrait->id = 0x5d000001;
  GameObject* boss = GameObject::Create("Boss");
  boss->layer = 8;
  // At x = 100 the boss is far outside the main view, which reaches about 8.9 units to each side.
  // The portrait camera stands at the same x and must move along with it.
  boss->transform()->localPosition = {100, 0, 0};
  auto* bossSprite = boss->AddComponent<engine::SpriteRenderer>();
  bossSprite->sprite = engine::Resources::LoadSprite("Image/Battle/Boss_01");
  bossSprite->size = {1.6f, 1.6f};
  boss->AddComponent<engine::Animator>()->AddState("idle", 1.0f);
  GameObject* pc = GameObject::Create("Portrait Camera");
  pc->transform()->localPosition = {100, 0, -10};
  auto* pcam = pc->AddComponent<engine::Camera>();
  // Half the height is 1, so the square texture shows 2 by 2 units and the 1.6 unit boss keeps a
  // margin of 0.2 on each side.
  pcam->orthographicSize = 1;
  pcam->backgroundColor = Hex(0x2b1a33, 0.f);  // clear: the boss stands on the panel
  pcam->cullingMask = 1 << 8;
  pcam->targetTexture = portrait;

  // UI.
  GameObject* canvasObj = GameObject::Create("Canvas");
  Fill(canvasObj);
  canvasObj->AddComponent<engine::Canvas>();
  engine::Transform* ui = canvasObj->transform();

  // The centre pivot sits 75 below the top edge, half of the 150 height, so the bar is flush with
  // the top.
  Picture(ui, "TopBar", "Image/UI/Gradient", {0.5f, 1}, {1280, 150}, {0, -75});
  Label(ui, "Title", "Sandrift", 44, {0, 1}, {420, 60}, {230, -40}, Hex(0xf2d39b), TextAnchor::MiddleLeft);
  Picture(ui, "Emblem", "Image/UI/Emblem", {0, 1}, {52, 52}, {226, -40});
  const std::pair<const char*, unsigned> languages[] = {
      {"繁中：翠綠草原・魔王之座", 0xffffff}, {"简中：翠绿草原・魔王之座", 0xffffff},
      {"日本語：緑の草原・魔王の玉座", 0xffffff}, {"English: Green Meadow", 0xffffff}};
  // Lays the labels out two by two: i % 2 picks the column, 350 apart, and i / 2 the row, 32
  // apart. For i = 3 that gives x = 1010 and y = -72.
  for (int i = 0; i < 4; ++i)
    Label(ui, "Lang" + std::to_string(i), languages[i].first, 20, {0, 1}, {340, 28},
          {660.f + (i % 2) * 350, -40.f - (i / 2) * 32}, Hex(languages[i].second), TextAnchor::MiddleLeft);

  // HP and MP bars.
  Picture(ui, "HpBack", "Image/UI/HpBarBack", {0, 1}, {300, 26}, {170, -110});
  auto* hp = Picture(ui, "HpFill", "Image/UI/HpBarFill", {0, 1}, {300, 26}, {170, -110});
  hp->type = engine::Image::Type::Filled;
  hp->fillMethod = engine::Image::FillMethod::Horizontal;
  // Matches the label created below: 340 / 500 = 0.68. Change both together.
  hp->fillAmount = 0.68f;
  Label(ui, "HpText", "HP 340 / 500", 18, {0, 1}, {300, 26}, {170, -110}, Color::white(), TextAnchor::MiddleCenter)
      ->outlineColor = Hex(0x000000, 0.8f);
  Picture(ui, "MpBack", "Image/UI/HpBarBack", {0, 1}, {300, 18}, {170, -135});
  auto* mp = Picture(ui, "MpFill", "Image/UI/MpBarFill", {0, 1}, {300, 18}, {170, -135});
  mp->type = engine::Image::Type::Filled;
  mp->fillAmount = 0.42f;

  // Coins as the top bar shows them: the coin picture beside the amount, formatted as the game does.
  Picture(ui, "CoinIcon", "Image/UI/Coin", {1, 1}, {32, 32}, {-30, -74});
  // The box is centred at -154 and 200 wide, so the right-aligned amount ends at -54, 8 short of
  // the coin's left edge at -46.
  Label(ui, "Coins", StringFunction::MjCoinString(12500), 26, {1, 1}, {200, 40}, {-154, -74}, Hex(0xffe27a),
        TextAnchor::MiddleRight);

  // Skill buttons along the bottom: an icon, a radial cooldown and the MP cost.
  const char* skills[] = {"Image/Iteam/Iteam_1001", "Image/Iteam/Iteam_3001", "Image/Iteam/Iteam_5003",
                          "Image/Iteam/Iteam_3004", "Image/Iteam/Iteam_1005"};
  for (int i = 0; i < 5; ++i) {
    // Slot centres run from 340 to 820 in steps of 120, which leaves 20 between circles 100 wide.
    float x = 340.f + i * 120;
    Picture(ui, "SlotBack" + std::to_string(i), "Image/UI/Circle", {0, 0}, {100, 100}, {x, 70}, Hex(0x2a2438, 0.9f));
    Picture(ui, "Slot" + std::to_string(i), skills[i], {0, 0}, {72, 72}, {x, 70});
    // Only the middle slot shows a cooldown. It is created after the icon, so it darkens it, and
    // before the cost label, which therefore stays bright.
    if (i == 2) {
      auto* cd = Picture(ui, "Cooldown", "Image/UI/Circle", {0, 0}, {100, 100}, {x, 70}, Hex(0x000000, 0.55f));
      cd->type = engine::Image::Type::Filled;
      cd->fillMethod = engine::Image::FillMethod::Radial360;
      cd->fillAmount = 0.6f;
    }
    Label(ui, "Cost" + std::to_string(i), std::to_string(10 + 5 * i), 18, {0, 0}, {40, 24}, {x + 34, 30},
          Hex(0x9fd3ff), TextAnchor::MiddleCenter)
        ->outlineColor = Color::black();
  }

  // Buff icons.
  // Buff numbers are their table row + 1, so the first buff's icon is Buff_02.
  for (int i = 2; i <= 9; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Image/Buff/Buff_%02d", i);
    // The one string serves as both object name and sprite path. The row grows leftwards from
    // -240, 50 at a time, and icon 9 ends up at -590.
    Picture(ui, name, name, {1, 1}, {44, 44}, {-240.f - (i - 2) * 50, -160});
  }

  // A button with a label.
  Picture(ui, "BuffButton", "Image/UI/Button", {1, 0}, {220, 80}, {-140, 70});
  // The image is looked up by its path from the root canvas, and the button component joins it on
  // the same object.
  GameObject* button = GameObject::Find("Canvas/BuffButton");
  if (button) button->AddComponent<engine::Button>();
  Label(ui, "BuffButtonLabel", "強化 Buff", 28, {1, 0}, {220, 80}, {-140, 70}, Color::white(),
        TextAnchor::MiddleCenter);

  // Portrait of the boss from the render texture, in a panel.
  Picture(ui, "PortraitPanel", "Image/UI/Panel", {1, 0.5f}, {170, 190}, {-105, 160});
  // Built by hand because Picture always adds an Image, while a render texture is shown by a
  // RawImage. Measured from the middle of the screen, the panel spans y 65 to 255, the portrait
  // 105 to 245 and the name 70 to 100, so both fit inside.
  GameObject* raw = GameObject::Create("Portrait", ui);
  Rect(raw, {1, 0.5f}, {140, 140}, {-105, 175});
  raw->AddComponent<engine::RawImage>()->texture = portrait;
  Label(ui, "BossName", "魔王 Boss", 20, {1, 0.5f}, {170, 30}, {-105, 85}, Hex(0xff9090), TextAnchor::MiddleCenter);

  // Damage numbers rising over the monsters.
  const std::pair<double, Vector2> hits[] = {{1234, {-330, 0}}, {-56, {-160, -130}}, {2500000, {-470, 90}}};
  // Amounts are negated before formatting: 1234 is passed as -1234, while -56 becomes 56. The
  // positions are offsets from the centre of the screen.
  for (const auto& [amount, at] : hits)
    Label(ui, "Damage", StringFunction::MjStringChange(-amount), 30, {0.5f, 0.5f}, {220, 40}, at, Hex(0xffd040),
          TextAnchor::MiddleCenter)
        ->outlineColor = Hex(0x401000);
  return true;
}

}  // namespace app
