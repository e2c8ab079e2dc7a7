#pragma once
// Where the screens meet the platform services: the buff panel's adverts, the revive through an
// advert, the login screen's platform sign-in and the settings' account link.
namespace app {

// Sets the buff panel's advert hook, the advert manager's revive and the login screen's sign-in
// and sign-out; once at start-up.
void InstallPlatformHooks();
// Shows the "Way_resurrection" advert; its reward revives the player (the game over panel's
// revive button runs this).
void ShowReviveAdvert();

}  // namespace app
