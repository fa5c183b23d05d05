-- Base modules reached by qualified names alone, without an import: their classes and
-- instances are visible as an import's would be.
module Qualified where

none = Monad.mzero :: [Int]

nothing = Monad.mzero :: Maybe Char

both xs ys = Monad.mplus xs (ys :: [Bool])

choices = Monad.msum [[1], [2, 3]]

guarded n = Monad.guard (n > 0) :: [()]

sorted = Data.List.sort [3, 1, 2]

firstJust xs = Data.Maybe.listToMaybe (Data.Maybe.catMaybes xs)
