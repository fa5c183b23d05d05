-- The Haskell 98 name of Data.Maybe.
module Maybe (
    isJust, isNothing, fromJust, fromMaybe, listToMaybe, maybeToList,
    catMaybes, mapMaybe,
    Maybe(Nothing, Just), maybe
  ) where

import Data.Maybe
