/*
 * Shows the gacha pools as cards and runs the coin shop's free claims and product buttons. Each
 * time ShopPanel is enabled it reloads the item table and builds its cards from the pool reply
 * already in the server cache, so it sends no request of its own for them. A free claim is
 * asynchronous: ClaimFreeCoins sends it, and the reply handler updates the day record and the
 * balance, saves, and then refreshes the coin labels and the BuyPanels. The claim state sits at
 * file level, shared by the BuyPanels, while purchases and store prices go through hooks that are
 * set from outside.
 */
#include "progression/shop_panel.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "battle/idle_manager.h"
#include "data/coin_products.h"
#include "data/read_csv.h"
#include "battle/battle_content.h"
#include "engine/debug.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/resources.h"
#include "engine/settings.h"
#include "persistence/save_manager.h"
#include "progression/draw_chance_panel.h"
#include "progression/draw_pool_panel.h"
#include "progression/main_manager.h"
#include "progression/menu_panel.h"
#include "progression/panel_util.h"
#include "progression/spend_confirm.h"
#include "account_client/game_server.h"
#include "account_client/reply_read.h"
#include "ui/audio_manager.h"
#include "ui/language_keys.h"
#include "ui/language_manager.h"
#include "ui/main_ui_manager.h"

using QuorvelLogin::GameServer;
using QuorvelLogin::Json;
namespace r = QuorvelLogin::reply;

namespace {

void ShopSE(const char* key) {
  if (AudioManager* am = AudioManager::Instance()) am->PlaySE(key);
}

void IdleFigure(bool on) {
  IdleManager* idle = IdleManager::instance;
  if (idle && idle->charaterTran) idle->charaterTran->gameObject()->SetActive(on);
}

// A claim sent from one BuyPanel also blocks the others. The flag is set before the request goes
// out and cleared by its reply.
bool g_claimOutstanding = false;
std::time_t g_nextClaimAt = 0;  // when the service said the next claims open

}  // namespace

// A label may be written more than once here, as CoinShopPanel::ResetPanel refreshes the gacha
// screen too; that is harmless, since the text is simply rebuilt from the saved balance.
void ShopRefreshCoins() {
  if (ShopPanel::instance) ShopPanel::instance->ResetPanel();
  for (CoinShopPanel* p : engine::FindObjectsOfType<CoinShopPanel>()) p->ResetPanel();
  if (MainManager* mm = MainManager::instance) {
    if (mm->shopPanel) mm->shopPanel->ResetPanel();
    if (mm->charaterPanel) mm->charaterPanel->ResetPanel();
  }
}

void ShopNotice(const std::string& text) {
  if (MainUIManager::instance) MainUIManager::instance->Notic(text);
  else engine::Debug::Log("notice: " + text);
}

// ---------------------------------------------------------------- the gacha screen

void ShopPanel::Awake() {
  if (!instance) instance = this;
}

void ShopPanel::OnDestroy() {
  if (instance == this) instance = nullptr;
}

void ShopPanel::Start() {
  if (CloseButton) {
    CloseButton->onClick.AddListener([this] {
      ShopSE("Home_page_button_Close");
      if (DrawEndPanel) DrawEndPanel->SetActive(false);
    });
  }
}

// The pools are the array held by the reply's first member, whatever its key; the JSON type keeps
// members in the order they were written, so first means first in the reply. A missing reply or
// another shape gives an empty list and therefore no cards, and entries that are not objects are
// skipped.
std::vector<Json> ShopPanel::Pools() {
  std::vector<Json> out;
  auto& cache = GameServer::instance().ServerData_Json;
  auto it = cache.find(QuorvelLogin::ServerData::CardPool);
  if (it == cache.end() || !it->second.is_object() || it->second.empty()) return out;
  const Json& first = *it->second.begin();
  if (!first.is_array()) return out;
  for (const auto& p : first)
    if (p.is_object()) out.push_back(p);
  return out;
}

void ShopPanel::OnEnable() {
  // Unlike Awake, this takes the pointer over even when another panel holds it, so the screen
  // enabled last is the one refreshed.
  instance = this;
  IdleFigure(true);
  if (AudioManager* am = AudioManager::Instance()) am->PlayBGM("Gacha_page_bgm");
  if (auto table = ReadCsv::MyReadCSV::Read("Csv/Iteam")) IteamLists = *table;
  else engine::Debug::LogError(table.error().ToString());
  BuildCards();
  ResetPanel();
}

void ShopPanel::OnDisable() {
  SpendConfirm::Cancel();  // a question about this screen's draws goes with it
  IdleFigure(false);
  if (AudioManager* am = AudioManager::Instance()) am->PlayBGM("Home_page_bgm");
  if (DrawEndPanel) DrawEndPanel->SetActive(false);
  if (CreatPoolTran) DerstorChild(CreatPoolTran.get());
}

void ShopPanel::BuildCards() {
  // The card template is its own prefab file unless the screen names one of its objects.
  engine::GameObject* tmpl = CardPoolPerfab ? CardPoolPerfab.get() : engine::Resources::LoadPrefab(kCardPrefab);
  if (!CreatPoolTran || !tmpl) return;
  for (const Json& pool : Pools()) {
    engine::GameObject* card = engine::Instantiate(tmpl, CreatPoolTran.get());
    card->SetActive(true);
    auto* panel = card->GetComponent<DrawPoolPanel>();
    if (!panel) continue;
    // Set before Init, so the card already knows its shop while it builds itself.
    panel->shop = engine::Ref<ShopPanel>(this);
    panel->Init(pool);
  }
  // Comes after the loop because the pager counts the children present at this moment.
  if (pageView) pageView->Init();
}

void ShopPanel::ResetPanel() {
  if (coinText && SaveManager::instance) coinText->text = std::to_string(SaveManager::instance->saveData.coin);
}

// Numbers are compared as text, so "07" does not find "7". A row "7", "Sword" loads the asset
// named Sword. Number "0" and rows without a name count as not found, and a failed load also
// returns null, so callers must test the result.
std::shared_ptr<ReadCsv::SO_Iteam> ShopPanel::FindItem(const std::string& itemNo) {
  for (const auto& row : IteamLists) {
    if (row.empty() || row[0] != itemNo) continue;
    if (row[0] == "0" || row.size() < 2) break;
    auto asset = LoadIteamAsset(row[1]);
    if (asset) return *asset;
    engine::Debug::LogError(asset.error().ToString());
    return nullptr;
  }
  engine::Debug::Log("沒找到對應編號道具");
  return nullptr;
}

// ---------------------------------------------------------------- the coin shop

void CoinShopPanel::ResetPanel() {
  if (coinText && SaveManager::instance) coinText->text = std::to_string(SaveManager::instance->saveData.coin);
  if (ShopPanel::instance) ShopPanel::instance->ResetPanel();
}

void BuyPanel::Start() {
  Refresh();
  if (!dayRewardButton) return;
  // The reply can arrive after this panel is gone, so the callbacks hold a reference they can test
  // instead of a bare this.
  engine::Ref<BuyPanel> self(this);
  dayRewardButton->onClick.AddListener([self] {
    ShopSE("Home_page_button_Default");
    ClaimFreeCoins([self](const std::string&) {
      if (self) self->Refresh();
    });
  });
}

void BuyPanel::Refresh() {
  const int left = SaveManager::instance ? SaveManager::instance->daySave.coinGetCount : 0;
  // The first number is the claims left, not those used: "2 / 3" means one has been spent. Without
  // a save manager it is 0 and the panel shows the claimed state.
  if (dayRewardText) dayRewardText->text = std::to_string(left) + " / 3";
  if (dayRewardObj) dayRewardObj->SetActive(left > 0);
  if (dayDoneObj) dayDoneObj->SetActive(left <= 0);
  if (dayRewardButton) dayRewardButton->interactable = !g_claimOutstanding;
  if (nextClaimText) {
    nextClaimText->gameObject()->SetActive(left <= 0);
    if (left <= 0) nextClaimText->text = NextClaimText();
  }
}

bool BuyPanel::ClaimOutstanding() { return g_claimOutstanding; }

bool BuyPanel::ClaimFreeCoins(std::function<void(const std::string& err)> done) {
  SaveManager* save = SaveManager::instance;
  // On this early return done is not called; the false result is the only signal.
  if (!save || save->daySave.coinGetCount <= 0 || g_claimOutstanding) return false;
  if (logEvent) logEvent("Ads_1_3_ButtonCoin");
  if (showAdvert) showAdvert("Way_FreeCoin");
  // Set before the call: if the reply came during the call itself, setting it afterwards would
  // leave the flag on and block later claims.
  g_claimOutstanding = true;
  GameServer::instance().FreeCoin_Server([done](const std::string& err, const Json& reply) {
    g_claimOutstanding = false;
    // Looked up again, because the save manager seen when the claim was sent may no longer be the
    // current one.
    SaveManager* s = SaveManager::instance;
    // The service's count of the claims left and when the next ones open, whatever it answered.
    if (s && r::Has(reply, "left")) s->daySave.coinGetCount = std::max(0, r::Int(reply, "left"));
    // The service gives a wait in seconds, not a clock time: 3600 means one hour from now.
    if (r::Has(reply, "next")) g_nextClaimAt = std::time(nullptr) + r::Long(reply, "next");
    std::string outcome = err;
    // A reply without a balance counts as a failure even when no error came with it, since there
    // is no amount to store.
    if (err.empty() && !r::Has(reply, "coin")) outcome = LanguageManager::Text("shop_free_no_reply");
    if (!outcome.empty()) {
      // Refused or unanswered: nothing is added, and a claim is spent only when the service says so.
      ShopNotice(outcome);
    } else if (s) {
      // Counted down here only when the service gave no count of its own; otherwise the claim
      // would be taken off twice.
      if (!r::Has(reply, "left")) s->daySave.coinGetCount -= 1;
      s->SaveCoin(r::Int(reply, "coin"));
    }
    // Saved after a refusal as well, because the count of claims left may have changed. The
    // caller's done runs last, when the labels already show the new state.
    if (s) s->Save();
    ShopRefreshCoins();
    for (BuyPanel* p : engine::FindObjectsOfType<BuyPanel>()) p->Refresh();
    if (done) done(outcome);
  });
  return true;
}

std::time_t BuyPanel::NextClaimAt() {
  // The service's time is used only while it lies ahead; once passed, or while still 0, the local
  // calendar decides.
  if (g_nextClaimAt > std::time(nullptr)) return g_nextClaimAt;
  // Not heard from the service: its day starts at local midnight, as the day record's does.
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // The day may run past the month's end, as mktime normalises it: January 32 becomes February 1.
  // With tm_isdst at -1 it also works out daylight saving for that date, so a day of 23 or 25
  // hours still ends at midnight.
  tm.tm_mday += 1;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

std::string BuyPanel::NextClaimText() {
  const std::time_t at = NextClaimAt();
  std::tm tm{};
  localtime_r(&at, &tm);
  char clock[8];
  std::strftime(clock, sizeof clock, "%H:%M", &tm);
  return panel::Fill(LanguageManager::Text("shop_free_next"), clock);
}

// ---------------------------------------------------------------- coin products

std::string BuyButton::ProductId() const { return "www.coin.0" + std::to_string(iapKey + 1); }

// The store's text comes first; if it is empty or no store is connected, a setting such as
// "store_price_www.coin.01" is read, with the product table's price as its default. An unknown
// product has an empty default.
std::string BuyButton::PriceText() const {
  if (storePrice) {
    std::string p = storePrice(iapKey);
    if (!p.empty()) return p;
  }
  auto product = ReadCsv::FindCoinProduct(ProductId());
  return engine::Settings::GetString("store_price_" + ProductId(), product ? product->price : std::string());
}

std::string BuyButton::AmountText() const {
  auto product = ReadCsv::FindCoinProduct(ProductId());
  return product ? std::to_string(product->coins) : std::string();
}

// Collects the first number in the text: signs before it are passed over, commas inside it are
// dropped, and the next other character ends it. "$1,299.50 USD" gives 1299.5, and a point counts
// only after a digit.
double BuyButton::PriceAmount(const std::string& price) {
  std::string digits;
  for (char c : price) {
    if ((c >= '0' && c <= '9') || (c == '.' && !digits.empty())) digits += c;
    else if (c == ',' && !digits.empty()) continue;
    else if (!digits.empty()) break;
  }
  char* end = nullptr;
  const double v = digits.empty() ? 0.0 : std::strtod(digits.c_str(), &end);
  return v > 0.0 ? v : 0.0;
}

std::string BuyButton::BestValue(const std::vector<ReadCsv::CoinProduct>& products) {
  std::string best;
  double bestRate = 0.0;
  for (const auto& p : products) {
    // Products without a readable price are skipped, which also keeps the division below from
    // dividing by zero. 1000 coins at 2.00 give a rate of 500 and 3000 at 5.00 give 600, so the
    // second wins.
    const double amount = PriceAmount(p.price);
    if (amount <= 0.0) continue;
    const double rate = static_cast<double>(p.coins) / amount;
    if (rate > bestRate) {
      bestRate = rate;
      best = p.id;
    }
  }
  return best;
}

void BuyButton::Start() {
  if (text) text->text = PriceText();
  if (amountText) amountText->text = AmountText();
  // From the table rather than the store's text: every pack is priced in one currency there.
  if (bestTag) bestTag->SetActive(ProductId() == BestValue(ReadCsv::CoinProducts()));
  if (!button) return;
  button->onClick.AddListener([this] { Buy(); });
}

// True means only that the purchase was handed to startPurchase, not that it was paid; the balance
// is not touched here.
bool BuyButton::Buy() {
  ShopSE("Home_page_button_Default");
  if (!startPurchase) {
    ShopNotice(LanguageManager::Text("shop_purchase_unavailable"));
    return false;
  }
  startPurchase(iapKey);
  return true;
}

SANDRIFT_LANGUAGE_KEYS(coin_shop, "the coin shop", "Store_Product_coins", "shop_free_next", "shop_free_no_reply",
                       "shop_best_value");
