// Purchases: a store-signed receipt pays its product once.
#include <algorithm>
#include <charconv>
#include <cmath>

#include <spdlog/spdlog.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "accountd/service_internal.h"

namespace sandrift::server {

namespace detail_service {

bool VerifyStoreSignature(const std::string& data, const std::string& sig_b64, const std::string& pem) {
  if (pem.empty()) return false;
  std::string sig;
  try {
    sig = gs::Base64Decode(sig_b64);
  } catch (...) {
    return false;
  }
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!key) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace detail_service

Json Service::NewIap(Ctx& x) {
  const std::string sku = detail_service::Text(x.req, "sku");
  const std::string order = detail_service::Text(x.req, "orderID");
  const std::string receipt = detail_service::Text(x.req, "receipt");
  const std::string signature = detail_service::Text(x.req, "signature");
  auto prod = cfg_.product_coins.find(sku);
  if (prod == cfg_.product_coins.end()) return detail_service::Err("Unknown product");
  if (receipt.empty() || receipt.size() > 16384) return detail_service::Err("Invalid receipt");
  if (!detail_service::VerifyStoreSignature(receipt, signature, cfg_.store_public_key_pem)) return detail_service::Err("Invalid receipt");
  // The signed purchase data must name this product and order.
  Json data = Json::parse(receipt, nullptr, false);
  if (data.is_discarded() || !data.is_object()) return detail_service::Err("Invalid receipt");
  if (detail_service::Text(data, "productId") != sku || (!order.empty() && detail_service::Text(data, "orderId") != order))
    return detail_service::Err("Invalid receipt");
  // Only a completed purchase pays: the store also signs pending and cancelled ones.
  if (data.contains("purchaseState") && detail_service::Int(data, "purchaseState") != I{0})
    return detail_service::Err("Purchase not completed");
  const std::string rh = Sha256Hex(receipt);
  const std::string order_id = detail_service::Text(data, "orderId");
  // Rows written before purchases were claimed on their own carry the order id only.
  auto used = order_id.empty()
                  ? x.c.query("SELECT 1 FROM receipts WHERE receipt_hash = ?", {rh})
                  : x.c.query("SELECT 1 FROM receipts WHERE receipt_hash = ? OR order_id = ?", {rh, order_id});
  if (!used.empty()) return detail_service::Err("Receipt already used");
  auto p = detail_service::LockPlayer(x.c, x.pid);
  if (!p) return detail_service::Err(errors::kAccessDenied);
  auto ins = x.c.query(
      "INSERT INTO receipts(receipt_hash, pid, sku, order_id, coins, created) VALUES (?, ?, ?, ?, ?, ?) "
      "ON CONFLICT DO NOTHING RETURNING receipt_hash",
      {rh, x.pid, sku, order_id, prod->second, x.now});
  if (ins.empty()) return detail_service::Err("Receipt already used");
  // One purchase can come signed in more than one text (the store signs it again, for example
  // once it is acknowledged, and one text may carry its order id where another does not), so
  // each of its identifiers is claimed once as well, as a row without coins: whichever of them
  // repeats, the purchase has been paid.
  const std::string token = detail_service::Text(data, "purchaseToken");
  for (const std::string& purchase : {order_id.empty() ? std::string() : "order:" + order_id,
                                      token.empty() ? std::string() : "token:" + token}) {
    if (purchase.empty()) continue;
    auto claim = x.c.query(
        "INSERT INTO receipts(receipt_hash, pid, sku, order_id, coins, created) VALUES (?, ?, ?, ?, 0, ?) "
        "ON CONFLICT DO NOTHING RETURNING receipt_hash",
        {"purchase:" + Sha256Hex(purchase), x.pid, sku, order_id, x.now});
    if (claim.empty()) return detail_service::Err("Receipt already used");
  }
  // The ledger names the order, so that a player's claim can be matched with the store's record.
  detail_service::SetCoins(x.c, x.pid, p->coin, p->coin + prod->second,
                           "purchase " + sku + (order_id.empty() ? std::string() : " order " + order_id), x.now);
  return Json{{"result", "Success"}, {"sku", sku}, {"gem", prod->second}, {"coin", p->coin + prod->second}};
}

}  // namespace sandrift::server
