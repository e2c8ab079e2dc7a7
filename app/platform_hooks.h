#pragma once
// Where the battle's screens meet the platform services: the buff panel's adverts and the
// revive through an advert.
namespace app {

// Sets the buff panel's advert hook and the advert manager's revive; once at start-up.
void InstallPlatformHooks();
// Shows the "Way_resurrection" advert; its reward revives the player (the game over panel's
// revive button runs this).
void ShowReviveAdvert();

}  // namespace app
