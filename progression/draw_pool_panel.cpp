#include "progression/draw_pool_panel.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "battle/battle_content.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/resources.h"
#include "engine/time.h"
#include "engine/ui/rect_transform.h"
#include "persistence/save_manager.h"
#include "progression/affordance.h"
#include "progression/draw_chance_panel.h"
#include "progression/draw_reveal.h"
#include "progression/iteam_panel.h"
#include "progression/main_manager.h"
#include "progression/panel_util.h"
#include "progression/shop_panel.h"
#include "progression/spend_confirm.h"
#include "account_client/game_server.h"
#include "account_client/reply_read.h"
#include "ui/audio_manager.h"
#include "ui/language_manager.h"

namespace r = QuorvelLogin::reply;
using QuorvelLogin::GameServer;
using QuorvelLogin::Json;

namespace {

bool g_outstanding = false;
// How long the results wait for the service's lists of what the player owns (real seconds).
constexpr float kOwnedWait = 3.f;

void PoolSE(const char* key) {
  if (AudioManager* am = AudioManager::Instance()) am->PlaySE(key);
}

void ClearRows(engine::Transform* t) {
  if (!t) return;
  // The children are copied first because detaching a row changes the list being walked. Detaching
  // also takes the row out of the parent straight away, whenever the destruction itself happens.
  std::vector<engine::Transform*> rows(t->children().begin(), t->children().end());
  for (engine::Transform* c : rows) {
    c->SetParent(nullptr, false);
    engine::Destroy(c->gameObject());
  }
}

// The drawn numbers of a draw reply: its first member lists them.
std::vector<int> DrawnNumbers(const Json& reply) {
  std::vector<int> out;
  if (!reply.is_object() || reply.empty() || !reply.begin()->is_array()) return out;
  for (const auto& v : *reply.begin()) out.push_back(r::ValueInt(v));
  return out;
}

engine::Text* ChildText(engine::Transform* row, const char* path) {
  engine::Transform* t = row->Find(path);
  return t ? t->gameObject()->GetComponent<engine::Text>() : nullptr;
}

// A result row: the picture and name, the rarity's badge and edge in its colour, and the mark of
// a first copy or of what a duplicate raised.
void ShowResult(engine::GameObject* row, int n, const draw_reveal::Mark& mark,
                const std::vector<std::vector<std::string>>& iteamRows) {
  engine::Transform* t = row->transform();
  if (engine::Transform* pic = t->Find("Picture")) gacha_art::ShowEntry(pic->gameObject(), n, iteamRows);
  if (engine::Text* name = ChildText(t, "Name")) name->text = LanguageManager::Text(gacha_art::NameKey(n));
  const draw_reveal::Rarity rarity = draw_reveal::RarityOf(n, iteamRows);
  const engine::Color colour = draw_reveal::RarityColour(rarity);
  if (engine::Transform* edge = t->Find("Edge"))
    if (auto* img = edge->gameObject()->GetComponent<engine::Image>()) img->color = colour;
  if (engine::Transform* badge = t->Find("Rarity"))
    if (auto* img = badge->gameObject()->GetComponent<engine::Image>()) img->color = colour;
  if (engine::Text* label = ChildText(t, "Rarity/Label")) label->text = draw_reveal::RarityName(rarity);
  if (engine::Text* m = ChildText(t, "Mark/Label")) {
    m->text = draw_reveal::MarkText(mark);
    m->color = mark.first ? engine::Color{1.f, 0.88f, 0.25f, 1.f} : engine::Color{0.78f, 0.9f, 1.f, 1.f};
  }
}

}  // namespace

// ---------------------------------------------------------------- the request

int GachaDraw::Price(int draws) {
  // A count other than 1, 10 or 100 costs 0, which CanAfford and a paid Send both read as not for
  // sale.
  switch (draws) {
    case 1: return kSinglePrice;
    case 10: return kTenPrice;
    case 100: return kHundredPrice;
    default: return 0;
  }
}

int GachaDraw::Coins() { return SaveManager::instance ? SaveManager::instance->saveData.coin : 0; }

bool GachaDraw::FreeDrawLeft(const std::string& poolType) {
  if (!SaveManager::instance) return false;
  const auto& counts = SaveManager::instance->daySave.freeDrawCount;
  auto it = counts.find(poolType);
  return it != counts.end() && it->second > 0;
}

bool GachaDraw::CanAfford(const std::string& poolType, int draws) {
  if (draws == 1 && FreeDrawLeft(poolType)) return true;
  const int price = Price(draws);
  return price > 0 && Coins() >= price;
}

bool GachaDraw::Outstanding() { return g_outstanding; }

bool GachaDraw::Draw(const std::string& poolType, int draws, Done done) {
  return Send(poolType, draws, !(draws == 1 && FreeDrawLeft(poolType)), std::move(done));
}

bool GachaDraw::Send(const std::string& poolType, int draws, bool paid, Done done) {
  SaveManager* save = SaveManager::instance;
  const int price = paid ? Price(draws) : 0;
  if (g_outstanding || !save || (paid && price == 0) || (!paid && (draws != 1 || !FreeDrawLeft(poolType))) ||
      save->saveData.coin < price)
    return false;
  if (paid) {
    save->SaveCoin(save->saveData.coin - price);
  } else {
    save->daySave.freeDrawCount[poolType] -= 1;
    save->Save();
  }
  ShopRefreshCoins();
  g_outstanding = true;

  GameServer& gs = GameServer::instance();
  struct State {
    bool settled = false;
    int listener = 0;
  };
  auto state = std::make_shared<State>();
  auto settle = [state, price, poolType, done](const std::string& err, const Json& reply) {
    if (state->settled) return;
    state->settled = true;
    g_outstanding = false;
    GameServer::instance().RemoveSwallowedErrorListener(state->listener);
    std::vector<int> numbers = err.empty() ? DrawnNumbers(reply) : std::vector<int>{};
    SaveManager* s = SaveManager::instance;
    if (!numbers.empty()) {
      if (s && r::Has(reply, "coin")) s->SaveCoin(r::Int(reply, "coin"));
      ShopRefreshCoins();
      if (done) done("", numbers);
      return;
    }
    // Refused or unanswered: the service took nothing, so neither does the screen: the coins
    // or the day's free draw come back, unless the service says that one is already used.
    if (s && price > 0) s->SaveCoin(s->saveData.coin + price);
    if (s && price == 0) {
      s->daySave.freeDrawCount[poolType] = err == kNoFreeDrawLeft ? 0 : s->daySave.freeDrawCount[poolType] + 1;
      s->Save();
    }
    ShopRefreshCoins();
    SyncCoins();
    if (done) done(err.empty() ? LanguageManager::Text(price > 0 ? "Gacya_no_reply" : "Gacya_no_reply_free") : err, {});
  };
  state->listener = gs.AddSwallowedErrorListener([settle](const std::string& op, const std::string& err) {
    if (op == "DrawTest") settle(err, Json());
  });
  gs.DrawTest(paid ? 1 : 0, draws, poolType, [settle](const std::string& err, const Json& reply) { settle(err, reply); });
  return true;
}

void GachaDraw::SyncCoins() {
  // A total below the service's is answered with the service's own total and changes nothing.
  GameServer::instance().AddCoin_Server(0, [](const std::string& err, const Json& reply) {
    if (!err.empty() || !r::Has(reply, "coin") || !SaveManager::instance) return;
    SaveManager::instance->SaveCoin(r::Int(reply, "coin"));
    ShopRefreshCoins();
  });
}

// ---------------------------------------------------------------- the card

std::string DrawPoolPanel::PoolType() const { return r::Text(pool, "Type"); }

void DrawPoolPanel::Init(const Json& p) {
  pool = p;
  if (shop) {
    drawEndTran = shop->drawEndTran;
    drawEndPerfab_ImageUp = shop->DrawEndPerfab_ImageUp;
    drawEndPerfab_RawUp = shop->DrawEndPerfab_RawUp;
    drawEndPerfab_Image = shop->DrawEndPerfab_Image;
    drawEndPerfab_Raw = shop->DrawEndPerfab_Raw;
  }
  pickNOs = {r::Text(pool, "PickupNo1"), r::Text(pool, "PickupNo2"), r::Text(pool, "PickupNo3")};

  const int banner = r::Int(pool, "PickupNo1");
  // The two arms make a temporary copy, not a view of the shop's table; the const reference keeps
  // that copy alive until Init returns.
  const auto& rows = shop ? shop->IteamLists : std::vector<std::vector<std::string>>{};
  if (banner > 1000) {
    if (image) {
      image->gameObject()->SetActive(true);
      image->sprite = gacha_art::ItemIcon(rows, banner);
    }
    if (rawImage) rawImage->gameObject()->SetActive(false);
  } else {
    if (rawImage) rawImage->gameObject()->SetActive(false);
    if (image) {
      image->gameObject()->SetActive(true);
      image->sprite = gacha_art::CharaterPicture(banner);
    }
  }
  FreeDrawDisplay();

  auto wire = [](engine::Ref<engine::Button>& b, std::function<void()> f) {
    if (!b) return;
    b->onClick.RemoveAllListeners();
    b->onClick.AddListener(std::move(f));
  };
  if (draw.size() > 0) wire(draw[0], [this] { SingleDraw(); });
  if (draw.size() > 1) wire(draw[1], [this] { PaidDraw(10); });
  if (draw.size() > 2) wire(draw[2], [this] { PaidDraw(100); });
  wire(chanceButton, [this] { OpenChance(); });
  wire(historyButton, [this] { OpenHistory(); });
  wire(historyClose, [this] {
    PoolSE("Home_page_button_Close");
    if (historyPanel) historyPanel->SetActive(false);
  });
  if (historyPanel) historyPanel->SetActive(false);
  if (TypeText) TypeText->text = LanguageManager::Text("Gacya_name_" + PoolType());
  RefreshButtons();
}

void DrawPoolPanel::FreeDrawDisplay() {
  SaveManager* save = SaveManager::instance;
  int count = 0, max = 0;
  if (save) {
    auto c = save->daySave.freeDrawCount.find(PoolType());
    auto m = save->daySave.freeDrawMax.find(PoolType());
    count = c == save->daySave.freeDrawCount.end() ? 0 : c->second;
    max = m == save->daySave.freeDrawMax.end() ? 0 : m->second;
  }
  // The label's parent is switched, so whatever surrounds the count goes with it. It shows while
  // free draws remain, as in "2 / 3", and OneDraw takes its place at 0.
  engine::GameObject* group = AdCount && AdCount->transform()->parent() ? AdCount->transform()->parent()->gameObject() : nullptr;
  if (count < 1) {
    if (group) group->SetActive(false);
    if (OneDraw) OneDraw->SetActive(true);
  } else {
    if (OneDraw) OneDraw->SetActive(false);
    if (AdCount) AdCount->text = std::to_string(count) + " / " + std::to_string(max);
    if (group) group->SetActive(true);
  }
}

void DrawPoolPanel::RefreshButtons() {
  const bool usable = !GachaDraw::Outstanding();
  static constexpr int kDraws[] = {1, 10, 100};
  const std::string type = PoolType();
  for (size_t i = 0; i < draw.size(); ++i) {
    engine::Button* b = draw[i].get();
    if (!b) continue;
    b->interactable = usable;
    if (i >= std::size(kDraws)) continue;
    // Still pressable, so that a press can say why; dimmed with what is missing beneath it.
    const int n = kDraws[i];
    const bool affordable = GachaDraw::CanAfford(type, n);
    affordance::Show(b->gameObject(), affordable,
                     affordable ? std::string() : affordance::MissingText(GachaDraw::Price(n), GachaDraw::Coins()));
  }
}

void DrawPoolPanel::Update() {
  RefreshButtons();
  if (!isScrolling || !scrollRect || !scrollRect->content) return;
  const float height = scrollRect->content->rect().height;
  float v = scrollRect->verticalNormalizedPosition();
  // Speed is in content units per second, so it is divided by the height to get a step in the 0 to
  // 1 range: 700 * 0.1 s / 3500 = 0.02. The height test prevents a division by zero.
  if (v > 0.f && height > 0.f) v -= engine::Time::deltaTime * scrollSpeed / height;
  if (v <= 0.f) {
    v = 0.f;
    isScrolling = false;
  }
  scrollRect->SetVerticalNormalizedPosition(v);
}

void DrawPoolPanel::SingleDraw() {
  PoolSE("Home_page_button_Default");
  if (GachaDraw::Outstanding()) return;
  const std::string type = PoolType();
  if (!GachaDraw::FreeDrawLeft(type)) {
    if (GachaDraw::Coins() < GachaDraw::kSinglePrice) {
      ShopNotice("金幣不足");
    } else {
      DrawFunction(1, 1, pool);
      if (shop && shop->DrawEndPanel) shop->DrawEndPanel->SetActive(true);
    }
  } else {
    // Both hooks are optional; the free draw is sent with or without them. Unlike the paid path,
    // this one leaves the opening of the result panel to Results, once the numbers arrive.
    if (BuyPanel::logEvent) BuyPanel::logEvent("Ads_1_4_ButtonDraw");
    if (BuyPanel::showAdvert) BuyPanel::showAdvert("Way_FreeDraw");
    DrawFunction(0, 1, pool);
    if (OneDraw) OneDraw->SetActive(false);
  }
  FreeDrawDisplay();
}

void DrawPoolPanel::PaidDraw(int draws) {
  PoolSE("Home_page_button_Default");
  if (GachaDraw::Outstanding()) return;
  if (GachaDraw::Coins() < GachaDraw::Price(draws)) {
    ShopNotice("金幣不足");
    return;
  }
  engine::Ref<DrawPoolPanel> self(this);
  auto send = [self, draws] {
    if (!self || GachaDraw::Outstanding() || GachaDraw::Coins() < GachaDraw::Price(draws)) return;
    self->DrawFunction(1, draws, self->pool);
    if (self->shop && self->shop->DrawEndPanel) self->shop->DrawEndPanel->SetActive(true);
  };
  // A large spend asks first, naming its price and the balance it leaves.
  if (draws >= SpendConfirm::kAskFromDraws) {
    const std::string what = LanguageManager::Text("Gacya_draw_" + std::to_string(draws)) + " · " +
                             LanguageManager::Text("Gacya_name_" + PoolType());
    SpendConfirm::Ask(what, GachaDraw::Price(draws), GachaDraw::Coins(), send);
    return;
  }
  send();
}

void DrawPoolPanel::DrawFunction(int coinFlag, int DrawMax, const Json& p) {
  engine::Ref<DrawPoolPanel> self(this);
  owned_ = draw_reveal::KnownOwned();
  GachaDraw::Send(r::Text(p, "Type"), DrawMax, coinFlag == 1,
                  [self](const std::string& err, const std::vector<int>& numbers) {
                    if (!self) return;
                    if (!err.empty()) {
                      engine::Debug::Log("DrawTest : " + err);
                      ShopNotice(err);
                      if (self->shop && self->shop->DrawEndPanel && !self->showing_)
                        self->shop->DrawEndPanel->SetActive(false);
                      self->FreeDrawDisplay();
                      return;
                    }
                    self->OnReply(numbers);
                  });
  RefreshButtons();
}

void DrawPoolPanel::OnReply(const std::vector<int>& numbers) {
  engine::Time::timeScale = 1.f;
  if (numbers.empty()) return;
  ClearRows(drawEndTran.get());
  StartRoutine(Results(numbers));
}

engine::Routine DrawPoolPanel::Results(std::vector<int> numbers) {
  showing_ = true;
  ShopPanel* s = shop.get();
  if (s) s->SkillFlag = false;
  scrollRect = engine::Ref<engine::ScrollRect>(
      drawEndTran ? drawEndTran->gameObject()->GetComponentInParent<engine::ScrollRect>() : nullptr);
  scrollSpeed = 700.f;
  if (s && s->CloseBgButton) s->CloseBgButton->onClick.RemoveAllListeners();
  if (s && s->CloseButton) s->CloseButton->gameObject()->SetActive(true);
  if (s && s->DrawEndPanel) s->DrawEndPanel->SetActive(true);
  if (scrollRect) scrollRect->SetVerticalNormalizedPosition(1.f);

  // First copy or duplicate: the service's lists after the draw, less what it drew, say what
  // the player had before; the menu's last lists stand in when the service does not answer.
  auto heard = std::make_shared<std::optional<draw_reveal::Owned>>();
  auto answered = std::make_shared<bool>(false);
  draw_reveal::LoadOwned([heard, answered](std::optional<draw_reveal::Owned> owned) {
    *heard = std::move(owned);
    *answered = true;
  });
  const float askedAt = engine::Time::unscaledTime;
  std::function<bool()> ready = [answered, askedAt] {
    return *answered || engine::Time::unscaledTime - askedAt > kOwnedWait;
  };
  co_await engine::WaitUntil(ready);
  const std::vector<draw_reveal::Mark> marks =
      draw_reveal::Marks(numbers, *heard ? draw_reveal::Before(**heard, numbers) : owned_);
  // One by one, slower for a single or ten-draw so that each result is seen; unscaled, so the
  // reveal keeps its pace whatever the game speed is.
  const float pace = numbers.size() > 10 ? 0.05f : 0.08f;
  for (size_t i = 0; i < numbers.size(); ++i) {
    co_await engine::WaitRealtime(pace);
    s = shop.get();
    if (!s || s->SkillFlag) {
      ClearRows(drawEndTran.get());
      break;
    }
    const int n = numbers[i];
    const bool up = std::find(pickNOs.begin(), pickNOs.end(), std::to_string(n)) != pickNOs.end();
    const bool item = n > 1000;
    engine::Ref<engine::GameObject>& tmpl =
        up ? (item ? drawEndPerfab_ImageUp : drawEndPerfab_RawUp) : (item ? drawEndPerfab_Image : drawEndPerfab_Raw);
    if (tmpl && drawEndTran) {
      engine::GameObject* row = engine::Instantiate(tmpl.get(), drawEndTran.get());
      row->SetActive(true);
      ShowResult(row, n, marks[i], s->IteamLists);
    }
    if (!isScrolling) isScrolling = true;
    if (s->SkillFlag) {
      ClearRows(drawEndTran.get());
      break;
    }
  }

  s = shop.get();
  if (s && s->CloseButton) s->CloseButton->gameObject()->SetActive(false);
  if (s && s->CloseBgButton) {
    engine::Ref<ShopPanel> host(s);
    s->CloseBgButton->onClick.AddListener([host] {
      if (!host) return;
      if (host->DrawEndPanel) host->DrawEndPanel->SetActive(false);
      if (host->CloseBgButton) host->CloseBgButton->onClick.RemoveAllListeners();
    });
  }
  if (MainManager* mm = MainManager::instance) {
    if (mm->itemPanel) mm->itemPanel->Init();
    if (mm->charaterPanel) mm->charaterPanel->Init();
  }
  showing_ = false;
  if (onResultsShown) onResultsShown(numbers);
}

void DrawPoolPanel::OpenChance() {
  PoolSE("Home_page_button_Default");
  if (shop && shop->DrawChancePanel) shop->DrawChancePanel->Init(pool);
}

std::string DrawPoolPanel::HistoryLine(const Json& record) {
  std::map<int, int> counts;
  std::vector<int> order;
  if (record.is_object() && record.contains("result") && record["result"].is_array())
    for (const auto& v : record["result"]) {
      const int n = r::ValueInt(v);
      if (!counts[n]++) order.push_back(n);
    }
  std::string names;
  for (int n : order) {
    if (!names.empty()) names += ", ";
    names += LanguageManager::Text(gacha_art::NameKey(n));
    if (counts[n] > 1) names += " x" + std::to_string(counts[n]);
  }
  const int cost = r::Int(record, "cost");
  const std::string paid =
      cost > 0 ? panel::Fill(LanguageManager::Text("Store_Product_coins"), std::to_string(cost)) : LanguageManager::Text("Gacya_free");
  return r::Text(record, "time") + "  " + LanguageManager::Text("Gacya_name_" + r::Text(record, "PoolType")) + "  x" +
         r::Text(record, "drawMax") + "  " + paid + "\n" + names;
}

void DrawPoolPanel::OpenHistory() {
  PoolSE("Home_page_button_Default");
  if (!historyPanel) return;
  historyPanel->SetActive(true);
  ClearRows(historyTran.get());
  engine::Ref<DrawPoolPanel> self(this);
  GameServer::instance().LoadDrawHistory_Server(PoolType(), [self](const std::string& err, const Json& reply) {
    if (!self || !self->historyTran || !self->historyRow) return;
    // Cleared a second time because opening twice before an answer brings two replies, and the
    // second would otherwise add its lines below the first.
    ClearRows(self->historyTran.get());
    std::vector<std::string> lines;
    if (!err.empty()) lines.push_back(err);
    else if (reply.is_object() && !reply.empty() && reply.begin()->is_array())
      for (const auto& rec : *reply.begin()) lines.push_back(HistoryLine(rec));
    if (lines.empty()) lines.push_back(LanguageManager::Text("Gacya_history_empty"));
    for (const auto& line : lines) {
      engine::GameObject* row = engine::Instantiate(self->historyRow.get(), self->historyTran.get());
      row->SetActive(true);
      if (auto* t = row->GetComponentInChildren<engine::Text>()) t->text = line;
    }
  });
}

// Setting SkillFlag makes a running Results stop after its present wait; without it, rows would go
// on being added after the clearing here.
void DrawSult::OnDisable() {
  if (ShopPanel::instance) ShopPanel::instance->SkillFlag = true;
  ClearRows(tran.get());
}
