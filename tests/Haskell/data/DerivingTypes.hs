-- Types that a later module derives instances over.
module DerivingTypes where

data Token = Word String | Number Int deriving (Eq, Ord, Show)

data Tagged a = Tagged Token a deriving (Eq, Show)

tokenText (Word w) = w
tokenText (Number n) = show n
