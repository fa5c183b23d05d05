-- The Haskell 98 name of Data.Ratio.
module Ratio (
    Ratio, Rational, (%), numerator, denominator, approxRational
  ) where

import Data.Ratio
