// The entry of FormPresenter.
#include "base/image/image.h"
#include "setup/presenter/presenter.h"

EFI_STATUS lumvo::Main() { return setup::presenter::FormPresenterEntry().Status(); }
